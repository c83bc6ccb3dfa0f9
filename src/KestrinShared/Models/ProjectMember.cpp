/*
 * Decodes project members whose e-mail and name may sit on the member object itself or in a joined
 * "users" or "user_profile" object. fromJson reads the member's own keys first. fillFromNestedUser
 * then tries each nested source in turn until both fields are set. toJson writes only the flat
 * keys, so after a round trip the filled-in values sit on the member itself.
 */
#include "KestrinShared/Models/ProjectMember.h"

#include "KestrinShared/Json/Iso8601Date.h"
#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

// Fills whichever of `email` and `name` is still empty from the nested user
// object under `key`. Anything there that is not an object is no source at
// all; a consulted value of the wrong type fails the member.
void fillFromNestedUser(const JsonReader &member, QLatin1StringView key,
                        std::optional<QString> &email, std::optional<QString> &name)
{
    const QJsonValue nested = member.value(key);
    if (!nested.isObject())
        return;
    const JsonReader user(nested.toObject());
    // Only fields that are still empty are read, so a value found in an earlier source is never
    // overwritten.
    try {
        if (!email)
            email = user.optionalString("email"_L1);
        if (!name)
            name = user.optionalString("name"_L1);
    } catch (const DecodingError &error) {
        // Rethrows the error qualified by the nested key, so it points into "users" or
        // "user_profile" rather than at the member's own keys.
        throw error.nestedIn(QString(key));
    }
}

} // namespace

ProjectMember::ProjectMember(QString id,
                             QString userId,
                             QString projectId,
                             QString role,
                             std::optional<QDateTime> createdAt,
                             std::optional<QString> email,
                             std::optional<QString> name,
                             std::optional<QString> status)
    : m_id(std::move(id))
    , m_userId(std::move(userId))
    , m_projectId(std::move(projectId))
    , m_role(std::move(role))
    , m_createdAt(std::move(createdAt))
    , m_email(std::move(email))
    , m_name(std::move(name))
    , m_status(std::move(status))
{
}

ProjectMember ProjectMember::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("project_member_id"_L1);
    QString userId = reader.requiredString("user_id"_L1);
    QString projectId = reader.requiredString("project_id"_L1);
    QString role = reader.requiredString("role"_L1);
    // Read leniently, so an unparseable date leaves createdAt empty instead of rejecting the
    // member.
    std::optional<QDateTime> createdAt = Iso8601Date::readLenient(reader, "created_at"_L1);
    std::optional<QString> email = reader.optionalString("email"_L1);
    std::optional<QString> name = reader.optionalString("name"_L1);
    std::optional<QString> status = reader.optionalString("status"_L1);

    // Presence counts, not content: an empty top-level string is kept.
    for (const QLatin1StringView source : {"users"_L1, "user_profile"_L1}) {
        // Stops once both fields are set. A malformed later nested object is then never looked at
        // and cannot fail the member.
        if (email && name)
            break;
        fillFromNestedUser(reader, source, email, name);
    }

    return ProjectMember(std::move(id), std::move(userId), std::move(projectId), std::move(role),
                         std::move(createdAt), std::move(email), std::move(name),
                         std::move(status));
}

QJsonObject ProjectMember::toJson() const
{
    JsonWriter writer;
    writer.set("project_member_id"_L1, m_id)
        .set("user_id"_L1, m_userId)
        .set("project_id"_L1, m_projectId)
        .set("role"_L1, m_role);
    if (m_createdAt)
        writer.set("created_at"_L1, Iso8601Date::format(*m_createdAt));
    writer.setIfPresent("email"_L1, m_email)
        .setIfPresent("name"_L1, m_name)
        .setIfPresent("status"_L1, m_status);
    return writer.object();
}
