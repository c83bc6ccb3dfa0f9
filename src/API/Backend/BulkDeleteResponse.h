#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// The backend's reply to deleting several tasks at once ("/tasks/bulk-delete").
// Every key is required, "deleted_tasks" and "failed_tasks" even when empty.
class BulkDeleteResponse
{
public:
    // A task the backend did not delete, with its reason.
    struct FailedTask
    {
        QString taskId;
        QString error;

        static FailedTask fromJson(const QJsonValue &value);
        QJsonObject toJson() const;
    };

    BulkDeleteResponse(bool success, qint64 deletedCount, QList<QString> deletedTasks, QList<FailedTask> failedTasks,
                       QString message);

    static BulkDeleteResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool success() const noexcept { return m_success; }
    qint64 deletedCount() const noexcept { return m_deletedCount; }
    const QList<QString> &deletedTasks() const noexcept { return m_deletedTasks; }
    const QList<FailedTask> &failedTasks() const noexcept { return m_failedTasks; }
    const QString &message() const noexcept { return m_message; }

private:
    bool m_success;
    qint64 m_deletedCount;
    QList<QString> m_deletedTasks;
    QList<FailedTask> m_failedTasks;
    QString m_message;
};
