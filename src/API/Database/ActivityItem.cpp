/*
 * Converts one activity-log record between JSON and ActivityItem with JsonReader and JsonWriter.
 * The metadata goes through AnyCodable in both directions, so on read any member that AnyCodable
 * rejects is dropped instead of failing the record.
 */
#include "API/Database/ActivityItem.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<ActivityItem::Metadata> readMetadata(const JsonReader &reader)
{
    // A missing key means no metadata, not an error.
    if (!reader.contains("metadata"_L1))
        return std::nullopt;
    const QJsonValue value = reader.value("metadata"_L1);
    // Metadata that is present but not an object fails the whole record, unlike a bad member
    // inside it.
    if (!value.isObject())
        throw JsonReader::mismatch(u"metadata"_s, "Dictionary", value);

    ActivityItem::Metadata metadata;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        try {
            metadata.insert(it.key(), AnyCodable::fromJson(it.value()));
        } catch (const DecodingError &) {
            // Free-form metadata: a member of no supported kind is left out.
        }
    }
    // Example: {"a": null} leaves nothing after filtering and is reported as absent, so it is
    // written back with no "metadata" key.
    if (metadata.isEmpty())
        return std::nullopt;
    return metadata;
}

} // namespace

ActivityItem::ActivityItem(QString activity_id, QString user_id, QString activity_type,
                           std::optional<QString> description, std::optional<Metadata> metadata, QString created_at)
    : m_activity_id(std::move(activity_id))
    , m_user_id(std::move(user_id))
    , m_activity_type(std::move(activity_type))
    , m_description(std::move(description))
    , m_metadata(std::move(metadata))
    , m_created_at(std::move(created_at))
{
}

ActivityItem ActivityItem::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString activityId = reader.requiredString("activity_id"_L1);
    QString userId = reader.requiredString("user_id"_L1);
    QString activityType = reader.requiredString("activity_type"_L1);
    std::optional<QString> description = reader.optionalString("description"_L1);
    QString createdAt = reader.requiredString("created_at"_L1);
    std::optional<Metadata> metadata = readMetadata(reader);
    return ActivityItem(std::move(activityId), std::move(userId), std::move(activityType), std::move(description),
                        std::move(metadata), std::move(createdAt));
}

QJsonObject ActivityItem::toJson() const
{
    JsonWriter writer;
    writer.set("activity_id"_L1, m_activity_id)
        .set("user_id"_L1, m_user_id)
        .set("activity_type"_L1, m_activity_type)
        .setIfPresent("description"_L1, m_description)
        .set("created_at"_L1, m_created_at);
    // Absent metadata writes no key; AnyCodable::toJson throws for a non-finite number inside it.
    if (m_metadata)
        writer.set("metadata"_L1, AnyCodable(*m_metadata).toJson());
    return writer.object();
}
