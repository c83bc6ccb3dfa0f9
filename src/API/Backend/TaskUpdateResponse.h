#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The backend's reply to moving a task into another project ("/update_task").
class TaskUpdateResponse
{
public:
    TaskUpdateResponse(bool success, std::optional<QString> message);

    static TaskUpdateResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool success() const noexcept { return m_success; }
    const std::optional<QString> &message() const noexcept { return m_message; }

private:
    bool m_success;
    std::optional<QString> m_message;
};
