// The task routes of BackendRoutes: moving a task between projects, listing a
// user's tasks and toggling a task's status.

#include "API/Backend/BackendRoutes.h"

#include "API/Backend/BackendTaskResponse.h"
#include "API/Backend/BackendTasksResponse.h"
#include "API/Backend/BulkDeleteResponse.h"
#include "API/Backend/TaskToggleResponse.h"
#include "API/Backend/TaskUpdateResponse.h"
#include "KestrinShared/Errors/DomainError.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The final segment of the task-list route, after the user id: the tasks of
// every project the user is a member of.
constexpr auto kTaskListSegment = "/memberships"_L1;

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
        u"/tasks/user/"_s + pathSegment(lowerCasedId) + kTaskListSegment);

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

QCoro::Task<TaskItem> BackendRoutes::createTask(QString title, std::optional<QString> projectId, QString description,
                                                QString category, QString chatId,
                                                std::optional<QString> scheduledTime)
{
    // Titles are the user's own words: their length at info, the text at debug.
    KLOG_INFO(Task, u"Creating task (title: %1 chars) in project "_s.arg(title.size())
                        + projectId.value_or(u"nil"_s) + u", chat: "_s + (chatId.isEmpty() ? u"nil"_s : chatId));
    KLOG_DEBUG(Task, u"Creating task titled: "_s + title);

    QJsonObject payload{{u"task"_s, title},
                        {u"description"_s, description},
                        {u"category"_s, category},
                        {u"chat_id"_s, chatId},
                        {u"send_initial_message"_s, true}};
    if (projectId)
        payload.insert(u"project_id"_s, *projectId);
    if (scheduledTime)
        payload.insert(u"scheduled_time"_s, *scheduledTime);

    const BackendTaskResponse response = co_await performPOST<BackendTaskResponse>(u"/create_task"_s, payload);

    TaskItem created(response.taskId(), QString(), title, QString(), std::nullopt, TaskItem::TaskStatus::notStarted,
                     category, QList<SubTask>{}, false, response.chatId(), scheduledTime, projectId, std::nullopt);
    KLOG_INFO(Task, u"Created task with ID: "_s + response.taskId());
    co_return created;
}

QCoro::Task<BulkDeleteResponse> BackendRoutes::bulkDeleteTasks(QStringList taskIds)
{
    const QJsonObject payload{{u"task_ids"_s, QJsonArray::fromStringList(taskIds)}};
    co_return co_await performPOST<BulkDeleteResponse>(u"/tasks/bulk-delete"_s, payload);
}
