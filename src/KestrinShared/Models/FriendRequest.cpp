/*
 * Converts a friend-request body to and from JSON: a required "email" string and an optional
 * "note" that is written only when present.
 */
#include "KestrinShared/Models/FriendRequest.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

FriendRequest::FriendRequest(QString email, std::optional<QString> note)
    : m_email(std::move(email))
    , m_note(std::move(note))
{
}

FriendRequest FriendRequest::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString email = reader.requiredString("email"_L1);
    std::optional<QString> note = reader.optionalString("note"_L1);
    return FriendRequest(std::move(email), std::move(note));
}

QJsonObject FriendRequest::toJson() const
{
    // Builds the object in one chained expression on a temporary writer. An absent note yields an
    // object holding only "email".
    return JsonWriter().set("email"_L1, m_email).setIfPresent("note"_L1, m_note).object();
}
