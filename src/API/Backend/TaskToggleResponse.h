#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The backend's reply to toggling a task ("/tasks/<id>/toggle"). The backend
// picks the new status; `newStatus` is its text as sent, not yet checked
// against the known statuses.
class TaskToggleResponse
{
public:
    TaskToggleResponse(bool success, QString message, QString newStatus);

    static TaskToggleResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool success() const noexcept { return m_success; }
    const QString &message() const noexcept { return m_message; }
    const QString &newStatus() const noexcept { return m_newStatus; }

private:
    bool m_success;
    QString m_message;
    QString m_newStatus;
};
