/*
 * Implements the task routes on top of BackendRoutes. The JSON routes build a payload and await
 * performPOST or performDecodingOnWorker with a typed response. The task database routes (chat id,
 * title, delete) all go through sendTaskRequest, which builds the URL from the current base, sends
 * once with the caller's token and hands back only the HTTP status. Each route then judges that
 * status itself. Errors from the request layer leave each coroutine as exceptions, unless a route
 * turns a status into false or throws a NetworkError of its own.
 */
#include "API/Backend/TaskRoutes.h"

#include "API/Backend/BackendTaskResponse.h"
#include "API/Backend/BackendTasksResponse.h"
#include "API/Backend/BulkDeleteResponse.h"
#include "API/Backend/TaskListDecoder.h"
#include "API/Backend/TaskToggleResponse.h"
#include "API/Backend/TaskUpdateResponse.h"
#include "API/Backend/ResultOf.h"
#include "Foundation/Logging/LoggerSetup.h"
#include "KestrinShared/API/NetworkError.h"
#include "KestrinShared/Errors/DomainError.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The final segment of the task-list route, after the user id: the tasks of
// every project the user is a member of.
constexpr auto kTaskListSegment = "/memberships"_L1;

// Timeout for every request sendTaskRequest sends: 60'000 ms is 60 s.
constexpr int kTaskDatabaseTimeoutMs = 60'000;

} // namespace

QCoro::Task<TaskUpdateResponse> TaskRoutes::updateTaskProject(QString taskId, QString projectId)
{
    KLOG_INFO(Task, u"Updating task "_s + taskId + u" project to: "_s + projectId);

    const QJsonObject payload{{u"task_id"_s, taskId}, {u"project_id"_s, projectId}};
    // Any exception from performPOST leaves the coroutine here, before the success line below is
    // logged.
    TaskUpdateResponse response = co_await performPOST<TaskUpdateResponse>(u"/update_task"_s, payload);

    // The reply goes back as it came, `success` false included: the caller decides.
    KLOG_INFO(Task, u"Successfully updated task project for "_s + taskId + u" to "_s + projectId);
    co_return response;
}

QCoro::Task<BackendTasksResponse> TaskRoutes::fetchTasks(QString userId)
{
    // The id is lower-cased for both the path and the logs, so an id given as "AB12" is requested
    // as "ab12".
    const QString lowerCasedId = userId.toLower();
    KLOG_DEBUG(Task, u"Fetching tasks for user: "_s + lowerCasedId);

    // A long list takes seconds to parse and decode: a worker does it, in
    // slices, so the window stays responsive.
    QCoro::Task<BackendTasksResponse> fetching = performDecodingOnWorker<BackendTasksResponse>(
        "GET", createURL(u"/tasks/user/"_s + pathSegment(lowerCasedId) + kTaskListSegment), std::nullopt,
        RequestPolicy::retrying().withLargeReply(), &TaskListDecoder::decode);
    // The decoded response arrives here once the worker is done; the task is a named local, so it
    // is moved into the await and awaited only once.
    BackendTasksResponse response = co_await std::move(fetching);

    KLOG_INFO(Task, u"Fetched %1 tasks for user: "_s.arg(response.tasks().size()) + lowerCasedId);
    co_return response;
}

QCoro::Task<TaskItem::TaskStatus> TaskRoutes::toggleTaskStatus(QString taskId)
{
    KLOG_INFO(Task, u"Toggling task "_s + taskId + u" status"_s);

    // The request names no target status: the backend picks it. Sent once:
    // a second toggle would undo what the first may already have done; the
    // user's next click is the retry.
    const TaskToggleResponse response = co_await performPOST<TaskToggleResponse>(
        u"/tasks/"_s + pathSegment(taskId) + u"/toggle"_s, QJsonObject(), {}, RequestPolicy::oneAttempt());

    // The backend's text is checked against the known statuses only here; an unknown text gives
    // nullopt and is treated like success false.
    const std::optional<TaskItem::TaskStatus> status = TaskItem::taskStatusFromRawValue(response.newStatus());
    if (!response.success() || !status) {
        KLOG_ERROR(Task, u"Failed to toggle task status: "_s + response.message());
        // Code 0 and the backend's message go out as they came; when the status text was unknown
        // but success was true, that message is whatever the backend sent with it.
        throw DomainError(u"TaskRoutes"_s, 0, response.message());
    }

    KLOG_INFO(Task, u"Successfully toggled task "_s + taskId + u" to status: "_s + response.newStatus());
    co_return *status;
}

QCoro::Task<TaskItem> TaskRoutes::createTask(QString title, std::optional<QString> projectId, QString description,
                                                QString category, QString chatId,
                                                std::optional<QString> scheduledTime)
{
    // Titles are the user's own words: their length at info, the text at debug.
    KLOG_INFO(Task, u"Creating task (title: %1 chars) in project "_s.arg(title.size())
                        + projectId.value_or(u"nil"_s) + u", chat: "_s + (chatId.isEmpty() ? u"nil"_s : chatId));
    KLOG_DEBUG(Task, u"Creating task titled: "_s + title);

    // send_initial_message is always true and chat_id is sent even when empty; project_id and
    // scheduled_time are added only when given, so the backend sees them absent rather than null.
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

    // Built here rather than decoded: only the id and chat id come from the reply, while title,
    // category, scheduled time and project are the arguments. The status is notStarted and the
    // subtask list is empty.
    TaskItem created(response.taskId(), QString(), title, QString(), std::nullopt, TaskItem::TaskStatus::notStarted,
                     category, QList<SubTask>{}, false, response.chatId(), scheduledTime, projectId, std::nullopt);
    KLOG_INFO(Task, u"Created task with ID: "_s + response.taskId());
    co_return created;
}

QCoro::Task<BulkDeleteResponse> TaskRoutes::bulkDeleteTasks(QStringList taskIds)
{
    // An empty list goes out as "task_ids": []; the decoded reply is returned without looking at
    // its success flag.
    const QJsonObject payload{{u"task_ids"_s, QJsonArray::fromStringList(taskIds)}};
    co_return co_await performPOST<BulkDeleteResponse>(u"/tasks/bulk-delete"_s, payload);
}

QCoro::Task<int> TaskRoutes::sendTaskRequest(QByteArray method, QString prefix, QString taskId, QString suffix,
                                             std::optional<QJsonObject> body, AccessTokenProvider *tokens,
                                             QString noTokenLine)
{
    // idSegment makes the task id one path segment; when it gives nullopt no URL is built, and
    // invalidURL is thrown before anything is sent.
    const std::optional<QString> segment = idSegment(taskId);
    // The base is read on every call and used as configured: a path of its own stays in front.
    const std::optional<QUrl> url = segment ? urlOn(baseURL(), prefix + *segment + suffix) : std::nullopt;
    if (!url)
        throw NetworkError::invalidURL();
    // One attempt on the default session with the 60 s timeout, signed in with the provider's
    // token; replyAsIs hands a non-2xx reply back so the route can judge its status.
    const RequestPolicy policy =
        RequestPolicy::oneAttempt().onDefaultSession(kTaskDatabaseTimeoutMs).signedIn(tokens).replyAsIs();
    std::optional<QByteArray> bytes;
    // A request without a body, such as DELETE, sends no bytes at all rather than an empty JSON
    // object.
    if (body)
        bytes = serialise(*body);
    // resultOf captures the outcome as a BackendResult, so the not-signed-in case can be told
    // apart before any other failure is rethrown.
    QCoro::Task<BackendResult<HttpResponse>> sending = resultOf(send(method, *url, std::move(bytes), policy));
    const BackendResult<HttpResponse> sent = co_await std::move(sending);
    // A missing token logs the caller's own line and becomes DomainError "SupabaseService". Every
    // other failure is rethrown unchanged on the next line.
    if (const BackendError *error = sent.errorAs<BackendError>(); error && error->kind() == BackendError::Kind::NotSignedIn) {
        KLOG_ERROR(Task, noTokenLine);
        throw DomainError(u"SupabaseService"_s, 0, u"Missing auth token"_s);
    }
    if (!sent.isSuccess())
        std::rethrow_exception(sent.error());
    // A reply that is not HTTP reports -1, which no caller accepts: updateTaskChatId returns
    // false, and the other routes throw httpError(-1).
    co_return sent.value().isHttp() ? sent.value().statusCode : -1;
}

QCoro::Task<bool> TaskRoutes::updateTaskChatId(QString taskId, QString chatId, AccessTokenProvider *tokens)
{
    KLOG_INFO(Task, u"Updating chat_id for task "_s + taskId + u" to "_s + chatId);
    QCoro::Task<int> sending = sendTaskRequest("PATCH", u"/api/tasks/"_s, taskId, u"/chat"_s,
                                               QJsonObject{{u"chat_id"_s, chatId}}, tokens,
                                               u"No auth token available for updating task chat_id"_s);
    const int status = co_await std::move(sending);
    // Only exactly 200 counts here; a 204 returns false rather than throwing.
    if (status != 200) {
        KLOG_ERROR(Task, u"Failed to update chat_id for task "_s + taskId + u": HTTP "_s + QString::number(status));
        co_return false;
    }
    logTaskOperation(u"task chat_id updated"_s, taskId, u"chat_id="_s + chatId);
    co_return true;
}

QCoro::Task<> TaskRoutes::updateTaskTitle(QString taskId, QString title, AccessTokenProvider *tokens)
{
    KLOG_INFO(Task, u"Updating title for task "_s + taskId);
    QCoro::Task<int> sending = sendTaskRequest("PATCH", u"/tasks/"_s, taskId, u"/name"_s,
                                               QJsonObject{{u"title"_s, title}}, tokens,
                                               u"No auth token available for updating task title"_s);
    const int status = co_await std::move(sending);
    if (status != 200) {
        KLOG_ERROR(Task, u"Failed to update task title for "_s + taskId + u": HTTP "_s + QString::number(status));
        throw NetworkError::httpError(status);
    }
    KLOG_INFO(Task, u"Successfully updated task title for "_s + taskId);
}

QCoro::Task<> TaskRoutes::deleteTask(QString taskId, AccessTokenProvider *tokens)
{
    KLOG_INFO(Task, u"Starting deletion of task "_s + taskId);
    QCoro::Task<int> sending = sendTaskRequest("DELETE", u"/api/tasks/"_s, taskId, QString(), std::nullopt, tokens,
                                               u"No auth token available for deleting task"_s);
    const int status = co_await std::move(sending);
    // Any status from 200 to 204 inclusive is success, e.g. 204 No Content; -1 from a reply that
    // is not HTTP throws.
    if (status < 200 || status > 204) {
        KLOG_ERROR(Task, u"Failed to delete task "_s + taskId + u": HTTP "_s + QString::number(status));
        throw NetworkError::httpError(status);
    }
    logTaskOperation(u"task deleted"_s, taskId, u"task removed from database"_s);
    KLOG_INFO(Task, u"Successfully deleted task "_s + taskId + u" from database"_s);
}
