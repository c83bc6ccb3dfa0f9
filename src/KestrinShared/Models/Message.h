/*
 * Declares a chat message body whose fields are set once, by the constructor or fromJson, and read
 * through accessors. Values compare field by field with the defaulted ==.
 */
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The text body of a message event.
class Message
{
public:
    Message(QString id, QString eventId, QString textContent, QString senderId,
            std::optional<QString> senderName, QString createdAt);

    const QString &id() const noexcept { return m_id; }
    const QString &eventId() const noexcept { return m_eventId; }
    const QString &textContent() const noexcept { return m_textContent; }
    const QString &senderId() const noexcept { return m_senderId; }
    const std::optional<QString> &senderName() const noexcept { return m_senderName; }
    const QString &createdAt() const noexcept { return m_createdAt; }

    // The agent's sender ids all carry "assistant"; everyone else is a user.
    QString role() const;

    static Message fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const Message &other) const = default;

private:
    QString m_id;
    QString m_eventId;
    QString m_textContent;
    QString m_senderId;
    std::optional<QString> m_senderName;
    // Raw timestamp text rather than a QDateTime, so it is compared and written back exactly as
    // received.
    QString m_createdAt;
};
