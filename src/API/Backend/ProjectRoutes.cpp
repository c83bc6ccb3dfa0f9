/*
 * Builds the requests for projects and their members. Each method makes a path under "/projects"
 * and a JSON payload, passes them to the BackendRoutes perform helpers, and logs before and after.
 * The coroutine methods return the decoded model or fail with what the helpers throw;
 * addProjectMember reports through a completion instead. Project ids enter a path only through
 * BackendRoutes::pathSegment. Nothing is kept between calls.
 */
#include "API/Backend/ProjectRoutes.h"

#include "API/Backend/AddMemberResponse.h"

using namespace Qt::StringLiterals;

namespace {

const QString kProjectsPath = u"/projects"_s;

// Gives "/projects/" followed by the id as pathSegment renders it; the member routes append
// "/members" to it.
QString projectEndpoint(const QString &projectId)
{
    return kProjectsPath + u'/' + BackendRoutes::pathSegment(projectId);
}

} // namespace

QCoro::Task<QList<Project>> ProjectRoutes::fetchProjects(RequestPolicy policy)
{
    KLOG_DEBUG(Network, u"Fetching user projects"_s);

    // Only fetchProjects and createProject pass a policy on; the other routes use the helpers'
    // default.
    QCoro::Task<QList<Project>> fetching = performGET<QList<Project>>(kProjectsPath, {}, {}, std::move(policy));
    QList<Project> projects = co_await std::move(fetching);

    KLOG_INFO(Network, u"Fetched %1 projects"_s.arg(projects.size()));
    co_return projects;
}

QCoro::Task<Project> ProjectRoutes::createProject(QString name, RequestPolicy policy)
{
    // Only the name's length is logged, not the name itself.
    KLOG_INFO(Network, u"Creating project (name: %1 chars)"_s.arg(name.size()));

    // The name goes as given, even when empty, and "is_shareable" is always true.
    const QJsonObject payload{{u"name"_s, name}, {u"is_shareable"_s, true}};
    QCoro::Task<Project> creating = performPOST<Project>(kProjectsPath, payload, {}, std::move(policy));
    Project project = co_await std::move(creating);

    KLOG_INFO(Network, u"Created project: "_s + project.id());
    co_return project;
}

QCoro::Task<Project> ProjectRoutes::updateProject(QString projectId, std::optional<QString> name,
                                                  std::optional<QString> description)
{
    KLOG_INFO(Network, u"Updating project: "_s + projectId);

    QJsonObject payload;
    if (name)
        payload.insert(u"name"_s, *name);
    if (description)
        payload.insert(u"description"_s, *description);
    // Checked before any request, so an update with neither field never reaches the server; the
    // throw fails the returned task.
    if (payload.isEmpty()) {
        KLOG_WARNING(Network, u"No fields provided for project update"_s);
        throw BackendError::invalidResponse();
    }

    // Example: name "A" without a description sends only {"name": "A"}.
    Project project = co_await performPATCH<Project>(projectEndpoint(projectId), payload);

    KLOG_INFO(Network, u"Updated project: "_s + project.id());
    co_return project;
}

QCoro::Task<> ProjectRoutes::deleteProject(QString projectId)
{
    KLOG_INFO(Network, u"Deleting project: "_s + projectId);

    // The second log line is reached only when the DELETE did not throw.
    co_await performDELETE(projectEndpoint(projectId));

    KLOG_INFO(Network, u"Deleted project: "_s + projectId);
}

QCoro::Task<QList<ProjectMember>> ProjectRoutes::fetchProjectMembers(QString projectId)
{
    KLOG_DEBUG(Network, u"Fetching members for project: "_s + projectId);

    QList<ProjectMember> members =
        co_await performGET<QList<ProjectMember>>(projectEndpoint(projectId) + u"/members"_s);

    KLOG_INFO(Network, u"Fetched %1 members for project: "_s.arg(members.size()) + projectId);
    co_return members;
}

void ProjectRoutes::addProjectMember(QString projectId, QString email, QString role,
                                     BackendCompletion<std::monostate> completion)
{
    // The address is personal: only debug lines carry it.
    KLOG_INFO(Network, u"Adding member to project: "_s + projectId);
    KLOG_DEBUG(Network, u"Adding member "_s + email + u" to project: "_s + projectId);

    const QJsonObject payload{{u"email"_s, email}, {u"role"_s, role}};
    const QString endpoint = projectEndpoint(projectId) + u"/members"_s;
    // The POST is started, not awaited, so this returns at once. The lambda keeps the project id
    // and the caller's completion, and turns the decoded AddMemberResponse into a value-less
    // success or passes the same error on.
    performPOST<AddMemberResponse>(
        endpoint, payload,
        BackendCompletion<AddMemberResponse>(
            [projectId, completion = std::move(completion)](const BackendResult<AddMemberResponse> &result) {
                // The reply's message is not needed: that it decoded is the success.
                if (result.isSuccess()) {
                    KLOG_INFO(Network, u"Added member to project: "_s + projectId);
                    // A null completion is allowed; the outcome is then only logged.
                    if (completion)
                        completion(BackendResult<std::monostate>::success(std::monostate()));
                    return;
                }
                KLOG_ERROR(Network, u"Failed to add project member: "_s + result.errorDescription());
                if (completion)
                    completion(BackendResult<std::monostate>::failure(result.error()));
            }));
}
