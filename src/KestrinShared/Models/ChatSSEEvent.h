#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace KestrinShared {

// One chat event in flat form: the fields of a message, a tool call and a
// tool result side by side, filled according to `eventType`. Only ever made
// by decoding. The event stream has a type of the same name of its own,
// hence the namespace. It sends no request. Nothing in the program decodes
// it yet: the live stream and the stored history use ChatEvent and the
// stream's own ChatSSEEvent; only its tests read it.
class ChatSSEEvent
{
public:
    const QString &eventType() const noexcept { return m_eventType; }
    const std::optional<QString> &eventId() const noexcept { return m_eventId; }
    const QString &chatId() const noexcept { return m_chatId; }
    const std::optional<QString> &messageId() const noexcept { return m_messageId; }
    const std::optional<QString> &textContent() const noexcept { return m_textContent; }
    const std::optional<QString> &senderId() const noexcept { return m_senderId; }
    const std::optional<QString> &senderName() const noexcept { return m_senderName; }
    const std::optional<QString> &toolUseId() const noexcept { return m_toolUseId; }
    const std::optional<QString> &toolName() const noexcept { return m_toolName; }
    const std::optional<QString> &resultId() const noexcept { return m_resultId; }
    const std::optional<QString> &content() const noexcept { return m_content; }
    const std::optional<QString> &status() const noexcept { return m_status; }
    const std::optional<QString> &createdAt() const noexcept { return m_createdAt; }

    static ChatSSEEvent fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

private:
    ChatSSEEvent() = default;

    QString m_eventType;
    std::optional<QString> m_eventId;
    QString m_chatId;
    std::optional<QString> m_messageId;
    std::optional<QString> m_textContent;
    std::optional<QString> m_senderId;
    std::optional<QString> m_senderName;
    std::optional<QString> m_toolUseId;
    std::optional<QString> m_toolName;
    std::optional<QString> m_resultId;
    std::optional<QString> m_content;
    std::optional<QString> m_status;
    std::optional<QString> m_createdAt;
};

} // namespace KestrinShared
