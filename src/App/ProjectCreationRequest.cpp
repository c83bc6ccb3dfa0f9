/*
 * Sends one project-creation request under a one-attempt, signed-in policy and turns the request
 * core's error kinds into the wording the sidebar shows; a success yields the decoded project.
 */
#include "App/ProjectCreationRequest.h"

#include "API/Backend/ProjectRoutes.h"
#include "API/Backend/ResultOf.h"
#include "API/Database/SupabaseService.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Models/Project.h"

using namespace Qt::StringLiterals;

QCoro::Task<Project> ProjectCreationRequest::send(SupabaseService &account, QString name)
{
    // timeoutSeconds is in seconds and the policy takes milliseconds, so 60 becomes 60000.
    RequestPolicy policy = RequestPolicy::oneAttempt().withTimeout(timeoutSeconds * 1000).signedIn(&account);
    // Only these answer a creation; a 202 has made nothing yet.
    policy.successStatuses = {200, 201};
    QCoro::Task<BackendResult<Project>> creating = resultOf(ProjectRoutes::createProject(std::move(name), policy));
    const BackendResult<Project> outcome = co_await std::move(creating);
    if (outcome.isSuccess())
        co_return outcome.value();

    // The sidebar shows these words; the core's own are for the log.
    if (const BackendError *error = outcome.errorAs<BackendError>()) {
        // Only these four kinds get sidebar wording; every other kind falls through to the rethrow
        // below.
        switch (error->kind()) {
        case BackendError::Kind::NotSignedIn:
            throw DomainError(u"auth"_s, 0, u"Not authenticated"_s);
        case BackendError::Kind::InvalidURL:
            throw DomainError(u"url"_s, 0, u"Invalid URL"_s);
        case BackendError::Kind::HttpError:
        case BackendError::Kind::InvalidResponse:
            throw DomainError(u"api"_s, 0, u"Failed to create project"_s);
        default:
            break;
        }
    }
    // Unmapped kinds, and errors that are not a BackendError at all, reach the caller exactly as
    // the core threw them.
    std::rethrow_exception(outcome.error());
}
