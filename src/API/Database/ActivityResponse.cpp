/*
 * Decodes and encodes the activity log's reply envelope with JsonReader and JsonWriter. Only
 * "success" is required. Each other field is optional on read and written through setIfPresent on
 * encode, while success is always set.
 */
#include "API/Database/ActivityResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ActivityResponse::ActivityResponse(bool success, std::optional<ActivityItem> activity,
                                   std::optional<QList<ActivityItem>> activities, std::optional<qint64> deleted_count,
                                   std::optional<QString> message)
    : m_success(success)
    , m_activity(std::move(activity))
    , m_activities(std::move(activities))
    , m_deleted_count(deleted_count)
    , m_message(std::move(message))
{
}

ActivityResponse ActivityResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    const bool success = reader.requiredBool("success"_L1);
    // The single item and the item list are read independently; a reply may carry either, both or
    // neither.
    std::optional<ActivityItem> activity = reader.optional<ActivityItem>("activity"_L1);
    std::optional<QList<ActivityItem>> activities = reader.optionalList<ActivityItem>("activities"_L1);
    // Read as a 64-bit integer, matching the qint64 field.
    const std::optional<qint64> deletedCount = reader.optionalInt64("deleted_count"_L1);
    return ActivityResponse(success, std::move(activity), std::move(activities), deletedCount,
                            reader.optionalString("message"_L1));
}

QJsonObject ActivityResponse::toJson() const
{
    return JsonWriter()
        .set("success"_L1, m_success)
        .setIfPresent("activity"_L1, m_activity)
        .setIfPresent("activities"_L1, m_activities)
        .setIfPresent("deleted_count"_L1, m_deleted_count)
        .setIfPresent("message"_L1, m_message)
        .object();
}
