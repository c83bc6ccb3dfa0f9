// The task database routes of the account service: linking a task to its
// chat, renaming and deleting a task with direct backend requests, and the
// signed-in user's task list through the backend request core.

#include "API/Database/SupabaseService.h"

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/BackendTasksResponse.h"
#include "API/Database/PerUserRoute.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/Logging/LoggerSetup.h"
#include "KestrinShared/API/BackendClient.h"
#include "KestrinShared/API/NetworkError.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Models/TaskItem.h"
#include "Platform/Network/UrlSession.h"

#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRequestTimeoutMs = 60'000;

DomainError missingTokenError()
{
    return DomainError(u"SupabaseService"_s, 0, u"Missing auth token"_s);
}

// The base URL text followed by the route, the task id as one segment of its
// own. Throws NetworkError::invalidURL when that is no URL.
QUrl taskUrl(const QString &base, const QString &prefix, const QString &taskId, const QString &suffix)
{
    const std::optional<QString> segment = PerUserRoute::idSegment(taskId);
    if (!segment)
        throw NetworkError::invalidURL();
    // The base is used as configured, not trimmed: its own path stays.
    const QUrl url(base + prefix + *segment + suffix, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        throw NetworkError::invalidURL();
    return url;
}

HttpRequest taskRequest(const QUrl &url, const QByteArray &method, const QString &token,
                        const std::optional<QJsonObject> &body = std::nullopt)
{
    HttpRequest request;
    request.url = url;
    request.timeoutMs = kRequestTimeoutMs;
    request.method = method;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    if (body)
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    return request;
}

// The reply's status, -1 when it is no HTTP reply.
int statusOf(const HttpResponse &response)
{
    return response.isHttp() ? response.statusCode : -1;
}

} // namespace

QCoro::Task<bool> SupabaseService::updateTaskChatId(QString taskId, QString chatId)
{
    KLOG_INFO(Task, u"Updating chat_id for task "_s + taskId + u" to "_s + chatId);
    const QString base = BackendClient().baseURL();
    const std::optional<QString> token = co_await getAccessTokenAsync();
    if (!token) {
        KLOG_ERROR(Task, u"No auth token available for updating task chat_id"_s);
        throw missingTokenError();
    }
    const QUrl url = taskUrl(base, u"/api/tasks/"_s, taskId, u"/chat"_s);
    const QJsonObject body{{u"chat_id"_s, chatId}};
    HttpRequest request = taskRequest(url, "PATCH", *token, body);
    const HttpResponse response = co_await UrlSession::shared().send(std::move(request));

    const int status = statusOf(response);
    if (status != 200) {
        KLOG_ERROR(Task, u"Failed to update chat_id for task "_s + taskId + u": HTTP "_s + QString::number(status));
        co_return false;
    }
    logTaskOperation(u"task chat_id updated"_s, taskId, u"chat_id="_s + chatId);
    co_return true;
}

QCoro::Task<> SupabaseService::updateTaskTitle(QString taskId, QString title)
{
    KLOG_INFO(Task, u"Updating title for task "_s + taskId);
    const QString base = BackendClient().baseURL();
    const std::optional<QString> token = co_await getAccessTokenAsync();
    if (!token) {
        KLOG_ERROR(Task, u"No auth token available for updating task title"_s);
        throw missingTokenError();
    }
    const QUrl url = taskUrl(base, u"/tasks/"_s, taskId, u"/name"_s);
    const QJsonObject body{{u"title"_s, title}};
    HttpRequest request = taskRequest(url, "PATCH", *token, body);
    const HttpResponse response = co_await UrlSession::shared().send(std::move(request));

    const int status = statusOf(response);
    if (status != 200) {
        KLOG_ERROR(Task, u"Failed to update task title for "_s + taskId + u": HTTP "_s + QString::number(status));
        throw NetworkError::httpError(status);
    }
    KLOG_INFO(Task, u"Successfully updated task title for "_s + taskId);
}

QCoro::Task<QList<TaskItem>> SupabaseService::fetchTasks()
{
    KLOG_DEBUG(Task, u"Starting task fetch"_s);
    const std::optional<AuthUser> user = currentUser();
    if (!user) {
        KLOG_WARNING(Task, u"No authenticated user found when fetching tasks"_s);
        co_return QList<TaskItem>();
    }
    const BackendTasksResponse response = co_await BackendRoutes::fetchTasks(user->id());

    QList<TaskItem> tasks;
    std::copy_if(response.tasks().begin(), response.tasks().end(), std::back_inserter(tasks),
                 [](const TaskItem &task) { return task.status() != TaskItem::TaskStatus::cancelled; });
    // Newest first by the creation text as sent; the backend writes one fixed
    // ISO 8601 form, so text order is time order. Without a time a task goes last.
    std::stable_sort(tasks.begin(), tasks.end(), [](const TaskItem &a, const TaskItem &b) {
        return a.createdAt().value_or(QString()) > b.createdAt().value_or(QString());
    });

    KLOG_INFO(Task, u"\U0001F4CB Tasks from backend (in order):"_s);
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskItem &task = tasks.at(i);
        // Titles are the user's own words: only at debug.
        KLOG_INFO(Task, u"  [%1]: "_s.arg(i) + task.taskId()
                            + u" (title: %1 chars, created: "_s.arg(task.title().value_or(QString()).size())
                            + task.createdAt().value_or(u"unknown"_s) + u")"_s);
        KLOG_DEBUG(Task, u"  [%1] title: "_s.arg(i) + task.title().value_or(u"(untitled)"_s));
    }
    co_return tasks;
}

QCoro::Task<> SupabaseService::deleteTask(QString taskId)
{
    KLOG_INFO(Task, u"Starting deletion of task "_s + taskId);
    const QString base = BackendClient().baseURL();
    const std::optional<QString> token = co_await getAccessTokenAsync();
    if (!token) {
        KLOG_ERROR(Task, u"No auth token available for deleting task"_s);
        throw missingTokenError();
    }
    const QUrl url = taskUrl(base, u"/api/tasks/"_s, taskId, QString());
    HttpRequest request = taskRequest(url, "DELETE", *token);
    const HttpResponse response = co_await UrlSession::shared().send(std::move(request));

    const int status = statusOf(response);
    if (status < 200 || status > 204) {
        KLOG_ERROR(Task, u"Failed to delete task "_s + taskId + u": HTTP "_s + QString::number(status));
        throw NetworkError::httpError(status);
    }
    logTaskOperation(u"task deleted"_s, taskId, u"task removed from database"_s);
    KLOG_INFO(Task, u"Successfully deleted task "_s + taskId + u" from database"_s);
}
