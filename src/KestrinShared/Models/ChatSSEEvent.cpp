/*
 * Reads and writes the flat chat event under the same snake_case keys both ways. fromJson takes
 * each member from its key through JsonReader, and toJson writes the members back through one
 * chained JsonWriter in the same order. Only event_type and chat_id are read as required strings;
 * every other member is optional.
 */
#include "KestrinShared/Models/ChatSSEEvent.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

namespace KestrinShared {

ChatSSEEvent ChatSSEEvent::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    ChatSSEEvent event;
    // Only event_type and chat_id use requiredString. The default constructor is private, so
    // fromJson is the only way an event gets built.
    event.m_eventType = reader.requiredString("event_type"_L1);
    event.m_eventId = reader.optionalString("event_id"_L1);
    event.m_chatId = reader.requiredString("chat_id"_L1);
    event.m_messageId = reader.optionalString("message_id"_L1);
    event.m_textContent = reader.optionalString("text_content"_L1);
    event.m_senderId = reader.optionalString("sender_id"_L1);
    event.m_senderName = reader.optionalString("sender_name"_L1);
    event.m_toolUseId = reader.optionalString("tool_use_id"_L1);
    event.m_toolName = reader.optionalString("tool_name"_L1);
    event.m_resultId = reader.optionalString("result_id"_L1);
    event.m_content = reader.optionalString("content"_L1);
    event.m_status = reader.optionalString("status"_L1);
    event.m_createdAt = reader.optionalString("created_at"_L1);
    return event;
}

QJsonObject ChatSSEEvent::toJson() const
{
    JsonWriter writer;
    // Keep these keys the same as the ones fromJson reads, so an encoded event decodes back to the
    // same members. The two required members go through set, and the rest through setIfPresent.
    writer.set("event_type"_L1, m_eventType)
        .setIfPresent("event_id"_L1, m_eventId)
        .set("chat_id"_L1, m_chatId)
        .setIfPresent("message_id"_L1, m_messageId)
        .setIfPresent("text_content"_L1, m_textContent)
        .setIfPresent("sender_id"_L1, m_senderId)
        .setIfPresent("sender_name"_L1, m_senderName)
        .setIfPresent("tool_use_id"_L1, m_toolUseId)
        .setIfPresent("tool_name"_L1, m_toolName)
        .setIfPresent("result_id"_L1, m_resultId)
        .setIfPresent("content"_L1, m_content)
        .setIfPresent("status"_L1, m_status)
        .setIfPresent("created_at"_L1, m_createdAt);
    return writer.object();
}

} // namespace KestrinShared
