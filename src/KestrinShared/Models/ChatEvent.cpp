/*
 * Converts chat events between JSON and ChatEvent, and maps each event kind between its enum value
 * and the backend's text. fromJson reads the four keys in order and turns event_type into a kind
 * through eventTypeFromRawValue. toJson writes the same four keys, using rawValue for the kind, so
 * decoding what it writes gives an equal event.
 */
#include "KestrinShared/Models/ChatEvent.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ChatEvent::ChatEvent(QString id, QString chatId, EventType eventType, QString createdAt)
    : m_id(std::move(id))
    , m_chatId(std::move(chatId))
    , m_eventType(eventType)
    , m_createdAt(std::move(createdAt))
{
}

QString ChatEvent::rawValue(EventType eventType)
{
    switch (eventType) {
    case EventType::message: return u"message"_s;
    case EventType::toolUse: return u"tool_use"_s;
    case EventType::toolResult: return u"tool_result"_s;
    case EventType::thought: return u"thought"_s;
    }
    // Reached only for a value outside the four enumerators. The text it gives matches no kind in
    // eventTypeFromRawValue.
    return {};
}

std::optional<ChatEvent::EventType> ChatEvent::eventTypeFromRawValue(const QString &rawValue)
{
    // Tries the kinds in order; for example, "tool_use" matches toolUse on the second try, while
    // "Tool_Use" matches none.
    for (const EventType eventType : allEventTypes()) {
        if (ChatEvent::rawValue(eventType) == rawValue)
            return eventType;
    }
    return std::nullopt;
}

const QList<ChatEvent::EventType> &ChatEvent::allEventTypes()
{
    // Built once on first call and then shared; it lists the kinds in the order the enum declares
    // them.
    static const QList<EventType> all{EventType::message, EventType::toolUse,
                                      EventType::toolResult, EventType::thought};
    return all;
}

ChatEvent ChatEvent::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("event_id"_L1);
    QString chatId = reader.requiredString("chat_id"_L1);
    const QString typeText = reader.requiredString("event_type"_L1);
    const std::optional<EventType> eventType = eventTypeFromRawValue(typeText);
    // An unknown text such as "Message" throws DataCorrupted under event_type before created_at is
    // read, so an event that is wrong in both reports its kind.
    if (!eventType) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, u"event_type"_s,
                            u"Cannot initialize EventType from invalid String value %1"_s.arg(typeText));
    }
    QString createdAt = reader.requiredString("created_at"_L1);
    return ChatEvent(std::move(id), std::move(chatId), *eventType, std::move(createdAt));
}

QJsonObject ChatEvent::toJson() const
{
    JsonWriter writer;
    writer.set("event_id"_L1, m_id)
        .set("chat_id"_L1, m_chatId)
        .set("event_type"_L1, rawValue(m_eventType))
        .set("created_at"_L1, m_createdAt);
    return writer.object();
}
