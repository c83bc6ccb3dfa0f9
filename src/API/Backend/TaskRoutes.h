#pragma once

#include "API/Backend/BackendRoutes.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class BackendTasksResponse;
class BulkDeleteResponse;
class TaskUpdateResponse;

// The task routes: creating, listing, moving, toggling, renaming, linking and
// deleting tasks. Each runs in its caller's coroutine.
class TaskRoutes : public BackendRoutes
{
public:
    TaskRoutes() = delete;

    static QCoro::Task<TaskUpdateResponse> updateTaskProject(QString taskId, QString projectId);
    static QCoro::Task<BackendTasksResponse> fetchTasks(QString userId);
    // The status the backend chose; throws DomainError "TaskRoutes" when it refused.
    static QCoro::Task<TaskItem::TaskStatus> toggleTaskStatus(QString taskId);
    // POST "/create_task"; the task as this program now knows it: the reply's
    // id and chat, the rest from the arguments, not started. A reply without
    // "task_id" fails.
    static QCoro::Task<TaskItem> createTask(QString title, std::optional<QString> projectId, QString description,
                                            QString category, QString chatId, std::optional<QString> scheduledTime);
    // POST "/tasks/bulk-delete" with {"task_ids": [...]}; any 2xx reply that
    // decodes is returned, `success` false included.
    static QCoro::Task<BulkDeleteResponse> bulkDeleteTasks(QStringList taskIds);

    // The task database routes, for the account whose token `tokens` gives.
    // Each is sent once (60 s, default session) and judges the status itself.
    // They throw DomainError "SupabaseService" ("Missing auth token") without
    // a token, NetworkError (invalid URL, HTTP status) and TransportError.
    // Task ids go into the path as one percent-encoded segment.

    // PATCH "/api/tasks/<id>/chat"; false (not thrown) for any status but 200.
    static QCoro::Task<bool> updateTaskChatId(QString taskId, QString chatId, AccessTokenProvider *tokens);
    // PATCH "/tasks/<id>/name"; throws NetworkError::httpError unless 200.
    static QCoro::Task<> updateTaskTitle(QString taskId, QString title, AccessTokenProvider *tokens);
    // DELETE "/api/tasks/<id>"; throws NetworkError::httpError unless 200 to 204.
    static QCoro::Task<> deleteTask(QString taskId, AccessTokenProvider *tokens);

private:
    // Sends one task database request; the reply's status, -1 when it is no HTTP reply.
    static QCoro::Task<int> sendTaskRequest(QByteArray method, QString prefix, QString taskId, QString suffix,
                                            std::optional<QJsonObject> body, AccessTokenProvider *tokens,
                                            QString noTokenLine);
};
