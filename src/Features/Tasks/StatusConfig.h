#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One status of the task-status table: its id and the name shown for it.
class StatusConfig
{
public:
    StatusConfig(QString id, QString displayName);

    const QString &id() const noexcept { return m_id; }
    const QString &displayName() const noexcept { return m_displayName; }

    bool operator==(const StatusConfig &other) const = default;

    // Exactly the keys "id" and "displayName", both required text.
    static StatusConfig fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

private:
    QString m_id;
    QString m_displayName;
};
