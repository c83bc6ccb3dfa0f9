#pragma once

#include "KestrinShared/Models/EventMetadata.h"
#include "KestrinShared/Models/ImageAttachment.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

class JsonTextReader;

// One stored event of a chat's history: a message, a tool call of the agent
// or a tool result, in one flat record whose optional members are filled
// according to `eventType`. `id` identifies it in lists.
class ChatMessage
{
public:
    ChatMessage(QString id, QString chatId, std::optional<QString> role,
                std::optional<QString> content, std::optional<EventMetadata> metadata,
                std::optional<QString> createdAt, std::optional<QString> subtaskId,
                std::optional<QString> taskId, std::optional<QString> userId,
                std::optional<QString> senderName, std::optional<QString> eventType,
                std::optional<QString> eventId, std::optional<QString> toolUseId,
                std::optional<QString> toolName, std::optional<QJsonObject> arguments,
                std::optional<QString> description, std::optional<QString> resultId,
                std::optional<QString> status,
                std::optional<QList<ImageAttachment>> imageAttachments);

    const QString &id() const noexcept { return m_id; }
    const QString &chatId() const noexcept { return m_chatId; }
    const std::optional<QString> &role() const noexcept { return m_role; }
    const std::optional<QString> &content() const noexcept { return m_content; }
    const std::optional<EventMetadata> &metadata() const noexcept { return m_metadata; }
    const std::optional<QString> &createdAt() const noexcept { return m_createdAt; }
    const std::optional<QString> &subtaskId() const noexcept { return m_subtaskId; }
    const std::optional<QString> &taskId() const noexcept { return m_taskId; }
    // The sender's user id ("sender_id" on the wire).
    const std::optional<QString> &userId() const noexcept { return m_userId; }
    const std::optional<QString> &senderName() const noexcept { return m_senderName; }
    const std::optional<QString> &eventType() const noexcept { return m_eventType; }
    const std::optional<QString> &eventId() const noexcept { return m_eventId; }
    const std::optional<QString> &toolUseId() const noexcept { return m_toolUseId; }
    const std::optional<QString> &toolName() const noexcept { return m_toolName; }
    const std::optional<QJsonObject> &arguments() const noexcept { return m_arguments; }
    const std::optional<QString> &description() const noexcept { return m_description; }
    const std::optional<QString> &resultId() const noexcept { return m_resultId; }
    const std::optional<QString> &status() const noexcept { return m_status; }
    const std::optional<QList<ImageAttachment>> &imageAttachments() const noexcept
    {
        return m_imageAttachments;
    }

    // "ChatMessage(id: …, chatId: …, role: …, content: …, createdAt: …)",
    // a missing member written as nothing.
    QString debugDescription() const;

    // The id falls back to "event_id", then to a fresh UUID, since tool
    // events carry no message id. Tool arguments arrive as Base64 of their
    // JSON text; unreadable arguments or step information are dropped
    // rather than costing the whole event.
    static ChatMessage fromJson(const QJsonValue &value);
    // The messages of a history, each read as fromJson reads it; texts that
    // repeat from message to message (chat and task ids, roles, senders,
    // event types, tool names, statuses) are kept once and shared. The first
    // failing message fails the list, its index added to the key path.
    static QList<ChatMessage> listFromJson(const QJsonValue &value, const QString &path = {});
    // The same read straight from a history's JSON text at the reader's
    // position, without building a document. Nothing, the reader failed,
    // wherever listFromJson might read the text differently (it would fail,
    // or the text is unusual): the caller then falls back to listFromJson.
    static std::optional<QList<ChatMessage>> listFromJsonText(JsonTextReader &reader);
    QJsonObject toJson() const;

    // Tool arguments, the description and the attachments do not take part:
    // two records of the same event compare equal even when only one of
    // them carries those.
    bool operator==(const ChatMessage &other) const;

private:
    QString m_id;
    QString m_chatId;
    std::optional<QString> m_role;
    std::optional<QString> m_content;
    std::optional<EventMetadata> m_metadata;
    std::optional<QString> m_createdAt;
    std::optional<QString> m_subtaskId;
    std::optional<QString> m_taskId;
    std::optional<QString> m_userId;
    std::optional<QString> m_senderName;
    std::optional<QString> m_eventType;
    std::optional<QString> m_eventId;
    std::optional<QString> m_toolUseId;
    std::optional<QString> m_toolName;
    std::optional<QJsonObject> m_arguments;
    std::optional<QString> m_description;
    std::optional<QString> m_resultId;
    std::optional<QString> m_status;
    std::optional<QList<ImageAttachment>> m_imageAttachments;
};

// Its members are Qt's implicitly shared types and optionals of them, none
// pointing into the record itself: a long history's list grows in place.
Q_DECLARE_TYPEINFO(ChatMessage, Q_RELOCATABLE_TYPE);
