#pragma once

#include "KestrinShared/Models/ChatMessage.h"
#include "KestrinShared/Models/EventMetadata.h"
#include "KestrinShared/Models/ImageAttachment.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

// One row of a chat transcript. Rows are shared by reference between the
// central store, the timeline and the bubble showing them, so a change to a
// published property redraws that one bubble.
class ChatBubbleData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool sendFailed READ sendFailed WRITE setSendFailed NOTIFY sendFailedChanged)

public:
    using Attachments = std::optional<QList<ImageAttachment>>;

    ChatBubbleData(std::optional<QString> messageId, QString message, bool isFromUser, QDateTime timestamp,
                   bool isTyping, std::optional<EventMetadata> eventMetadata,
                   std::optional<ChatMessage> originalChatMessage, std::optional<QString> subtaskId,
                   std::optional<QString> senderName, std::optional<QString> userId, Attachments imageAttachments);

    // Derives the message id, subtask, writer, attachments and event metadata
    // from the event's metadata; the arguments given win over the metadata.
    static std::shared_ptr<ChatBubbleData> fromMetadata(QString message, bool isFromUser, QDateTime timestamp,
                                                        bool isTyping, const std::optional<QJsonObject> &metadata,
                                                        std::optional<QString> senderName = std::nullopt,
                                                        std::optional<QString> userId = std::nullopt,
                                                        Attachments imageAttachments = std::nullopt);

    const QUuid &id() const noexcept { return m_id; }
    bool isFromUser() const noexcept { return m_isFromUser; }
    const QDateTime &timestamp() const noexcept { return m_timestamp; }
    const std::optional<ChatMessage> &originalChatMessage() const noexcept { return m_originalChatMessage; }
    const std::optional<QString> &subtaskId() const noexcept { return m_subtaskId; }
    const std::optional<QString> &senderName() const noexcept { return m_senderName; }
    const std::optional<QString> &userId() const noexcept { return m_userId; }

    const std::optional<QString> &messageId() const noexcept { return m_messageId; }
    void setMessageId(const std::optional<QString> &messageId);
    const QString &message() const noexcept { return m_message; }
    void setMessage(const QString &message);
    bool isTyping() const noexcept { return m_isTyping; }
    void setIsTyping(bool isTyping);
    const std::optional<EventMetadata> &eventMetadata() const noexcept { return m_eventMetadata; }
    void setEventMetadata(const std::optional<EventMetadata> &eventMetadata);
    const Attachments &imageAttachments() const noexcept { return m_imageAttachments; }
    void setImageAttachments(const Attachments &imageAttachments);

    // True once the user's own message could not be delivered, so the row
    // can say so instead of looking sent.
    bool sendFailed() const noexcept { return m_sendFailed; }
    void setSendFailed(bool failed);

    // Replaces the text and ends typing; nothing else changes.
    void updateMessage(const QString &text);

Q_SIGNALS:
    void messageIdChanged();
    void messageChanged();
    void isTypingChanged();
    void eventMetadataChanged();
    void imageAttachmentsChanged();
    void sendFailedChanged();

private:
    const QUuid m_id;
    std::optional<QString> m_messageId;
    QString m_message;
    const bool m_isFromUser;
    const QDateTime m_timestamp;
    bool m_isTyping = false;
    std::optional<EventMetadata> m_eventMetadata;
    const std::optional<ChatMessage> m_originalChatMessage;
    const std::optional<QString> m_subtaskId;
    const std::optional<QString> m_senderName;
    const std::optional<QString> m_userId;
    Attachments m_imageAttachments;
    QString m_fullMessage;
    bool m_sendFailed = false;
};

using ChatBubbleDataPtr = std::shared_ptr<ChatBubbleData>;
