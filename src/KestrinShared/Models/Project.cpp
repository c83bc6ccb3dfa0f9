/*
 * Converts a Project to and from JSON. fromJson reads the required identifiers and the shareable
 * flag, parses dates leniently, and reads the counts as optional 64-bit integers. toJson writes
 * the same snake_case keys, reformats dates through Iso8601Date::format, and leaves out each
 * optional field when it is absent.
 */
#include "KestrinShared/Models/Project.h"

#include "KestrinShared/Json/Iso8601Date.h"
#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

Project::Project(QString id,
                 QString name,
                 std::optional<QString> description,
                 bool isShareable,
                 QString ownerId,
                 std::optional<QDateTime> createdAt,
                 std::optional<QDateTime> updatedAt,
                 std::optional<qint64> memberCount,
                 std::optional<qint64> taskCount)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_description(std::move(description))
    , m_isShareable(isShareable)
    , m_ownerId(std::move(ownerId))
    , m_createdAt(std::move(createdAt))
    , m_updatedAt(std::move(updatedAt))
    , m_memberCount(memberCount)
    , m_taskCount(taskCount)
{
}

Project Project::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("project_id"_L1);
    QString name = reader.requiredString("name"_L1);
    std::optional<QString> description = reader.optionalString("description"_L1);
    // Required, and must be a JSON bool rather than a number or text.
    const bool isShareable = reader.requiredBool("is_shareable"_L1);
    QString ownerId = reader.requiredString("owner_id"_L1);
    // Read leniently, unlike Friend's required date. Both dates can therefore end up empty even
    // when their keys are present.
    std::optional<QDateTime> createdAt = Iso8601Date::readLenient(reader, "created_at"_L1);
    std::optional<QDateTime> updatedAt = Iso8601Date::readLenient(reader, "updated_at"_L1);
    // Counts stay empty when absent; setMemberCount and setTaskCount can fill them in later.
    const std::optional<qint64> memberCount = reader.optionalInt64("member_count"_L1);
    const std::optional<qint64> taskCount = reader.optionalInt64("task_count"_L1);
    return Project(std::move(id), std::move(name), std::move(description), isShareable,
                   std::move(ownerId), std::move(createdAt), std::move(updatedAt), memberCount,
                   taskCount);
}

QJsonObject Project::toJson() const
{
    JsonWriter writer;
    writer.set("project_id"_L1, m_id)
        .set("name"_L1, m_name)
        .setIfPresent("description"_L1, m_description)
        .set("is_shareable"_L1, m_isShareable)
        .set("owner_id"_L1, m_ownerId);
    // Dates are written only when present, so a date dropped by lenient parsing also disappears
    // from the output.
    if (m_createdAt)
        writer.set("created_at"_L1, Iso8601Date::format(*m_createdAt));
    if (m_updatedAt)
        writer.set("updated_at"_L1, Iso8601Date::format(*m_updatedAt));
    writer.setIfPresent("member_count"_L1, m_memberCount).setIfPresent("task_count"_L1, m_taskCount);
    return writer.object();
}
