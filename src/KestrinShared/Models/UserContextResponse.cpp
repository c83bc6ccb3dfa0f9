/*
 * Maps a user context entry to and from JSON. "context_id" and "context" are required text, and
 * fromJson throws when either is absent; "type" and "user_id" are optional. toJson always writes
 * the two required keys and writes the optional ones only when set.
 */
#include "KestrinShared/Models/UserContextResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

UserContextResponse::UserContextResponse(QString contextId, QString context,
                                         std::optional<QString> type, std::optional<QString> userId)
    : m_contextId(std::move(contextId))
    , m_context(std::move(context))
    , m_type(std::move(type))
    , m_userId(std::move(userId))
{
}

UserContextResponse UserContextResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString contextId = reader.requiredString("context_id"_L1);
    QString context = reader.requiredString("context"_L1);
    // An absent type or user id stays empty rather than becoming empty text.
    std::optional<QString> type = reader.optionalString("type"_L1);
    std::optional<QString> userId = reader.optionalString("user_id"_L1);
    return UserContextResponse(std::move(contextId), std::move(context), std::move(type),
                               std::move(userId));
}

QJsonObject UserContextResponse::toJson() const
{
    return JsonWriter()
        .set("context_id"_L1, m_contextId)
        .set("context"_L1, m_context)
        .setIfPresent("type"_L1, m_type)
        .setIfPresent("user_id"_L1, m_userId)
        .object();
}
