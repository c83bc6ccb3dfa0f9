#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The typed envelope of one event in a chat; its body is a Message, a
// ToolUse or a ToolResult that points back to it by event id.
class ChatEvent
{
public:
    enum class EventType { message, toolUse, toolResult, thought };

    ChatEvent(QString id, QString chatId, EventType eventType, QString createdAt);

    // The text of a kind as the backend sends it ("message", "tool_use", ...).
    static QString rawValue(EventType eventType);
    // Exact, case-sensitive match against the four texts.
    static std::optional<EventType> eventTypeFromRawValue(const QString &rawValue);
    static const QList<EventType> &allEventTypes();

    const QString &id() const noexcept { return m_id; }
    const QString &chatId() const noexcept { return m_chatId; }
    EventType eventType() const noexcept { return m_eventType; }
    const QString &createdAt() const noexcept { return m_createdAt; }

    // An unknown kind text fails the whole event.
    static ChatEvent fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatEvent &other) const = default;

private:
    QString m_id;
    QString m_chatId;
    EventType m_eventType;
    QString m_createdAt;
};
