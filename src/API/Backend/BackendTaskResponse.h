#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The backend's reply to creating a task ("/create_task").
class BackendTaskResponse
{
public:
    BackendTaskResponse(QString taskId, std::optional<QString> chatId);

    static BackendTaskResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &taskId() const noexcept { return m_taskId; }
    // The chat the backend opened for the task, if it opened one.
    const std::optional<QString> &chatId() const noexcept { return m_chatId; }

private:
    QString m_taskId;
    std::optional<QString> m_chatId;
};
