// The task routes of BackendRoutes: moving a task between projects, listing a
// user's tasks and toggling a task's status.

#include "API/Backend/BackendRoutes.h"

#include "API/Backend/BackendTasksResponse.h"
#include "API/Backend/TaskToggleResponse.h"
#include "API/Backend/TaskUpdateResponse.h"
#include "KestrinShared/Errors/DomainError.h"

using namespace Qt::StringLiterals;

namespace {

// The final segment of the task-list route, after the user id.
constexpr auto kAllTasksSegment = "/all"_L1;

} // namespace

QCoro::Task<TaskUpdateResponse> BackendRoutes::updateTaskProject(QString taskId, QString projectId)
{
    KLOG_INFO(Task, u"Updating task "_s + taskId + u" project to: "_s + projectId);

    const QJsonObject payload{{u"task_id"_s, taskId}, {u"project_id"_s, projectId}};
    TaskUpdateResponse response = co_await performPOST<TaskUpdateResponse>(u"/update_task"_s, payload);

    // The reply goes back as it came, `success` false included: the caller decides.
    KLOG_INFO(Task, u"Successfully updated task project for "_s + taskId + u" to "_s + projectId);
    co_return response;
}

QCoro::Task<BackendTasksResponse> BackendRoutes::fetchTasks(QString userId)
{
    const QString lowerCasedId = userId.toLower();
    KLOG_DEBUG(Task, u"Fetching tasks for user: "_s + lowerCasedId);

    BackendTasksResponse response = co_await performGET<BackendTasksResponse>(
        u"/tasks/user/"_s + pathSegment(lowerCasedId) + kAllTasksSegment);

    KLOG_INFO(Task, u"Fetched %1 tasks for user: "_s.arg(response.tasks().size()) + lowerCasedId);
    co_return response;
}

QCoro::Task<TaskItem::TaskStatus> BackendRoutes::toggleTaskStatus(QString taskId)
{
    KLOG_INFO(Task, u"Toggling task "_s + taskId + u" status"_s);

    // The request names no target status: the backend picks it.
    const TaskToggleResponse response =
        co_await performPOST<TaskToggleResponse>(u"/tasks/"_s + pathSegment(taskId) + u"/toggle"_s, QJsonObject());

    const std::optional<TaskItem::TaskStatus> status = TaskItem::taskStatusFromRawValue(response.newStatus());
    if (!response.success() || !status) {
        KLOG_ERROR(Task, u"Failed to toggle task status: "_s + response.message());
        throw DomainError(u"TaskRoutes"_s, 0, response.message());
    }

    KLOG_INFO(Task, u"Successfully toggled task "_s + taskId + u" to status: "_s + response.newStatus());
    co_return *status;
}
