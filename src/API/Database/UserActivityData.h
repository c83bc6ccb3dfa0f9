#pragma once

#include <QJsonObject>
#include <QString>

// One activity record for the backend's activity log: what the user did
// between two moments. The user id stays with the record and is never sent:
// the backend knows the user from the access token.
struct UserActivityData
{
    // The signed-in user's id, in lower case.
    QString userId;
    // The activity itself, as the JSON text of an object.
    QString activity;
    // ISO 8601 texts.
    QString startTime;
    QString endTime;
    // The kind of activity, such as "audio".
    QString type;

    // The metadata the log files the record under: "start_time", "end_time"
    // and, when `activity` is JSON, its parsed value as "activity_data".
    QJsonObject activityMetadata() const;

    bool operator==(const UserActivityData &other) const = default;
};
