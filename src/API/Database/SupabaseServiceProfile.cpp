// The account service's profile and account routes in the completion forms
// the Parts name, over AccountProfileService.

#include "API/Database/SupabaseService.h"

#include "API/Backend/BackendRoutes.h"
#include "API/Database/AccountProfileService.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/UserDetails.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"

using namespace Qt::StringLiterals;

namespace {

QString orNil(const std::optional<QString> &value)
{
    return value.value_or(u"nil"_s);
}

} // namespace

std::optional<QUrl> SupabaseService::createBackendUrl(const QString &path, const QList<QueryItem> &queryItems)
{
    return BackendRoutes::backendURL(BackendRoutes::baseURL(), path, queryItems, BackendRoutes::BasePath::Replaced);
}

void SupabaseService::fetchUser(UserCompletion completion)
{
    KLOG_DEBUG(Auth, u"Starting user fetch for current authenticated user"_s);
    PerUserRoute::complete(m_profile->fetchUser(), std::optional<User>(), PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::getUserDetails(UserDetailsCompletion completion)
{
    KLOG_DEBUG(Auth, u"Fetching user details for current user"_s);
    PerUserRoute::complete(m_profile->getUserDetails(), std::optional<UserDetails>(),
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updateUserDetails(const std::optional<QString> &name, const std::optional<QString> &username,
                                        const std::optional<QString> &bio, const std::optional<QString> &company,
                                        const std::optional<QString> &website, BoolCompletion completion)
{
    KLOG_DEBUG(Auth, u"Updating user details: name="_s + orNil(name) + u", username="_s + orNil(username)
                         + u", bio="_s + orNil(bio) + u", company="_s + orNil(company) + u", website="_s
                         + orNil(website));
    PerUserRoute::complete(PerUserRoute::succeeded(m_profile->updateUserDetails(name, username, bio, company, website)),
                           false, PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updateUserPermissions(const QJsonObject &updates, BoolCompletion completion)
{
    KLOG_DEBUG(Database, u"Updating user permissions"_s);
    PerUserRoute::complete(PerUserRoute::succeeded(m_profile->updateUserPermissions(updates)), false,
                           PerUserRoute::callback(std::move(completion)));
}

namespace {

struct InitializeOutcome
{
    bool success = false;
    std::optional<QString> error;
};

// The short text the completion form gives for each failure.
QCoro::Task<InitializeOutcome> initializeOutcome(QCoro::Task<> initializing)
{
    std::optional<BackendError> failure;
    try {
        co_await std::move(initializing);
        co_return InitializeOutcome{true, std::nullopt};
    } catch (const BackendError &error) {
        failure = error;
    }
    switch (failure->kind()) {
    case BackendError::Kind::NotSignedIn:
        co_return InitializeOutcome{false, u"No authentication token"_s};
    case BackendError::Kind::InvalidURL:
        co_return InitializeOutcome{false, u"Invalid URL"_s};
    case BackendError::Kind::InvalidResponse:
        co_return InitializeOutcome{false, u"Invalid response"_s};
    case BackendError::Kind::HttpError:
        co_return InitializeOutcome{false, failure->replyText()};
    default:
        co_return InitializeOutcome{false, failure->detail()};
    }
}

} // namespace

void SupabaseService::initializeUser(InitializeCompletion completion)
{
    KLOG_INFO(System, u"Initializing user with default projects"_s);
    PerUserRoute::complete(initializeOutcome(m_profile->initializeUser()), InitializeOutcome{},
                           [completion = std::move(completion)](const InitializeOutcome &outcome) {
                               if (completion)
                                   completion(outcome.success, outcome.error);
                           });
}

QCoro::Task<bool> SupabaseService::checkUsernameAvailability(QString username)
{
    return m_profile->checkUsernameAvailability(std::move(username));
}
