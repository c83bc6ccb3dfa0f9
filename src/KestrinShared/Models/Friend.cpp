/*
 * Decodes and encodes one friendship record. fromJson reads the identifiers and converts the
 * status wire text through readStatus. It parses dates with Iso8601Date and may decode a nested
 * User. toJson writes the same keys back, with the status as its wire text and dates formatted as
 * ISO 8601. It skips updated_at and friend_user when they are absent.
 */
#include "KestrinShared/Models/Friend.h"

#include "KestrinShared/Json/Iso8601Date.h"
#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

// An unknown status is an error here, not an empty value. For example, "Accepted" with a capital
// fails because fromRawValue compares case-sensitively. The DataCorrupted error then names the
// "status" key and quotes the text.
FriendStatus readStatus(const JsonReader &reader)
{
    const QString text = reader.requiredString("status"_L1);
    const std::optional<FriendStatus> status = FriendStatuses::fromRawValue(text);
    if (!status)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QStringLiteral("status"),
                            QStringLiteral("Cannot initialize FriendStatus from invalid String value %1")
                                .arg(text));
    return *status;
}

} // namespace

Friend::Friend(QString id,
               QString userId,
               QString friendId,
               FriendStatus status,
               QDateTime createdAt,
               std::optional<QDateTime> updatedAt,
               QString initiatedBy,
               std::optional<User> friendUser)
    : m_id(std::move(id))
    , m_userId(std::move(userId))
    , m_friendId(std::move(friendId))
    , m_status(status)
    , m_createdAt(std::move(createdAt))
    , m_updatedAt(std::move(updatedAt))
    , m_initiatedBy(std::move(initiatedBy))
    , m_friendUser(std::move(friendUser))
{
}

Friend Friend::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("id"_L1);
    QString userId = reader.requiredString("user_id"_L1);
    QString friendId = reader.requiredString("friend_id"_L1);
    const FriendStatus status = readStatus(reader);
    // created_at goes through readRequired and updated_at through readOptional, so only updated_at
    // may be missing.
    QDateTime createdAt = Iso8601Date::readRequired(reader, "created_at"_L1);
    std::optional<QDateTime> updatedAt = Iso8601Date::readOptional(reader, "updated_at"_L1);
    QString initiatedBy = reader.requiredString("initiated_by"_L1);
    std::optional<User> friendUser = reader.optional<User>("friend_user"_L1);
    return Friend(std::move(id), std::move(userId), std::move(friendId), status,
                  std::move(createdAt), std::move(updatedAt), std::move(initiatedBy),
                  std::move(friendUser));
}

QJsonObject Friend::toJson() const
{
    JsonWriter writer;
    writer.set("id"_L1, m_id)
        .set("user_id"_L1, m_userId)
        .set("friend_id"_L1, m_friendId)
        .set("status"_L1, FriendStatuses::rawValue(m_status))
        .set("created_at"_L1, Iso8601Date::format(m_createdAt));
    // The date is written only when set, so a missing updated_at stays missing after a round trip
    // instead of becoming an empty string.
    if (m_updatedAt)
        writer.set("updated_at"_L1, Iso8601Date::format(*m_updatedAt));
    writer.set("initiated_by"_L1, m_initiatedBy).setIfPresent("friend_user"_L1, m_friendUser);
    return writer.object();
}
