/*
 * Converts a message's text body to and from JSON, mapping "message_id" to id and keeping
 * created_at as raw text. role() works out the speaker from senderId alone, without any other
 * field.
 */
#include "KestrinShared/Models/Message.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

Message::Message(QString id, QString eventId, QString textContent, QString senderId,
                 std::optional<QString> senderName, QString createdAt)
    : m_id(std::move(id))
    , m_eventId(std::move(eventId))
    , m_textContent(std::move(textContent))
    , m_senderId(std::move(senderId))
    , m_senderName(std::move(senderName))
    , m_createdAt(std::move(createdAt))
{
}

// This is a case-sensitive substring test. "assistant-1" and "my_assistant" give "assistant",
// while "Assistant" and an empty id give "user".
QString Message::role() const
{
    return m_senderId.contains("assistant"_L1, Qt::CaseSensitive) ? u"assistant"_s : u"user"_s;
}

Message Message::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("message_id"_L1);
    QString eventId = reader.requiredString("event_id"_L1);
    QString textContent = reader.requiredString("text_content"_L1);
    QString senderId = reader.requiredString("sender_id"_L1);
    // sender_name is the only optional key and is written back only when present.
    std::optional<QString> senderName = reader.optionalString("sender_name"_L1);
    QString createdAt = reader.requiredString("created_at"_L1);
    return Message(std::move(id), std::move(eventId), std::move(textContent), std::move(senderId),
                   std::move(senderName), std::move(createdAt));
}

QJsonObject Message::toJson() const
{
    JsonWriter writer;
    writer.set("message_id"_L1, m_id)
        .set("event_id"_L1, m_eventId)
        .set("text_content"_L1, m_textContent)
        .set("sender_id"_L1, m_senderId)
        .setIfPresent("sender_name"_L1, m_senderName)
        .set("created_at"_L1, m_createdAt);
    return writer.object();
}
