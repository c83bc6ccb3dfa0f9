#pragma once

#include "API/Database/ActivityItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The activity log's reply: a success flag and, depending on the request,
// one item, a list of items, a count of deleted items or a message. The
// accessors carry the backend's key names.
class ActivityResponse
{
public:
    ActivityResponse(bool success, std::optional<ActivityItem> activity, std::optional<QList<ActivityItem>> activities,
                     std::optional<qint64> deleted_count, std::optional<QString> message);

    static ActivityResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool success() const noexcept { return m_success; }
    const std::optional<ActivityItem> &activity() const noexcept { return m_activity; }
    const std::optional<QList<ActivityItem>> &activities() const noexcept { return m_activities; }
    const std::optional<qint64> &deleted_count() const noexcept { return m_deleted_count; }
    const std::optional<QString> &message() const noexcept { return m_message; }

    bool operator==(const ActivityResponse &other) const = default;

private:
    bool m_success;
    std::optional<ActivityItem> m_activity;
    std::optional<QList<ActivityItem>> m_activities;
    std::optional<qint64> m_deleted_count;
    std::optional<QString> m_message;
};
