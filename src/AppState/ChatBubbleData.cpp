/*
 * Builds and updates chat transcript rows. fromMetadata reads optional fields out of an event's
 * JSON metadata through helpers that accept only string values, fills only the fields the caller
 * left empty, and turns an event-metadata decode error into no event metadata. Most setters
 * compare first and emit their change signal only on a real change; setImageAttachments emits on
 * every call. updateMessage keeps m_fullMessage in step with the shown text and ends typing.
 */
#include "AppState/ChatBubbleData.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace {

// A key that is missing or holds a non-string value gives nullopt; a number 42 under "url" is not
// turned into "42".
std::optional<QString> stringValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// Entries that lack a text "document_id" or "url" are skipped; a list whose
// entries all fail still counts as a (empty) list.
ChatBubbleData::Attachments attachmentsFrom(const QJsonObject &metadata)
{
    // Nullopt means "no attachment list given", which differs from an empty list.
    const QJsonValue value = metadata.value(QStringLiteral("attachments"));
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray entries = value.toArray();
    // A single non-object entry rejects the whole list, while objects missing a field are only
    // skipped: [{"document_id":"a","url":"u"}, 5] gives nullopt, [{"document_id":"a"}] gives an
    // empty list.
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            return std::nullopt;
    }
    QList<ImageAttachment> attachments;
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        const std::optional<QString> id = stringValue(object, QStringLiteral("document_id"));
        const std::optional<QString> url = stringValue(object, QStringLiteral("url"));
        if (!id || !url)
            continue;
        // The type falls back to "image" when absent or not text; created_at stays optional.
        attachments.append(ImageAttachment(*id, *url,
                                           stringValue(object, QStringLiteral("type")).value_or(QStringLiteral("image")),
                                           stringValue(object, QStringLiteral("created_at"))));
    }
    return attachments;
}

std::optional<EventMetadata> eventMetadataFrom(const QJsonObject &metadata)
{
    // EventMetadata::fromJson reports a bad payload by throwing KestrinError; catching it here
    // lets the row still be built without event metadata.
    try {
        EventMetadata decoded = EventMetadata::fromJson(metadata);
        KLOG_DEBUG(Chat, QStringLiteral("Successfully parsed event metadata: ") + decoded.eventType());
        return decoded;
    } catch (const KestrinError &error) {
        // Plain chat messages carry no event metadata; only a broken agent event is worth a line.
        if (metadata.contains(QStringLiteral("event_type"))) {
            // The metadata carries the event's content: its keys at error level, the rest at debug.
            KLOG_ERROR(Chat, QStringLiteral("Failed to parse event metadata: %1. Metadata keys: %2")
                                 .arg(error.description(), metadata.keys().join(QStringLiteral(", "))));
            KLOG_DEBUG(Chat, QStringLiteral("Unparsed event metadata: ")
                                 + QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
        }
        return std::nullopt;
    }
}

} // namespace

// Each construction draws a fresh random UUID, so two rows built from the same message still get
// distinct ids; m_fullMessage starts as a copy of the message.
ChatBubbleData::ChatBubbleData(std::optional<QString> messageId, QString message, bool isFromUser,
                               QDateTime timestamp, bool isTyping, std::optional<EventMetadata> eventMetadata,
                               std::optional<ChatMessage> originalChatMessage, std::optional<QString> subtaskId,
                               std::optional<QString> senderName, std::optional<QString> userId,
                               Attachments imageAttachments)
    : m_id(QUuid::createUuid())
    , m_messageId(std::move(messageId))
    , m_message(std::move(message))
    , m_isFromUser(isFromUser)
    , m_timestamp(std::move(timestamp))
    , m_isTyping(isTyping)
    , m_eventMetadata(std::move(eventMetadata))
    , m_originalChatMessage(std::move(originalChatMessage))
    , m_subtaskId(std::move(subtaskId))
    , m_senderName(std::move(senderName))
    , m_userId(std::move(userId))
    , m_imageAttachments(std::move(imageAttachments))
    , m_fullMessage(m_message)
{
    // Rows are never built "being typed"; only the live merge marks one so.
    m_isTyping = false;
}

std::shared_ptr<ChatBubbleData> ChatBubbleData::fromMetadata(QString message, bool isFromUser, QDateTime timestamp,
                                                             bool isTyping, const std::optional<QJsonObject> &metadata,
                                                             std::optional<QString> senderName,
                                                             std::optional<QString> userId,
                                                             Attachments imageAttachments)
{
    std::optional<QString> messageId;
    std::optional<QString> subtaskId;
    std::optional<EventMetadata> eventMetadata;
    // Without metadata every derived field stays nullopt and only the caller's arguments are used.
    if (metadata) {
        subtaskId = stringValue(*metadata, QStringLiteral("subtask_id"));
        if (!senderName)
            senderName = stringValue(*metadata, QStringLiteral("sender_name"));
        // user_id is preferred; sender_id is read only when user_id is missing or not text.
        if (!userId) {
            userId = stringValue(*metadata, QStringLiteral("user_id"));
            if (!userId)
                userId = stringValue(*metadata, QStringLiteral("sender_id"));
        }
        messageId = stringValue(*metadata, QStringLiteral("message_id"));
        // Only nullopt triggers the lookup, so a caller's empty list still wins over the metadata.
        if (!imageAttachments)
            imageAttachments = attachmentsFrom(*metadata);
        eventMetadata = eventMetadataFrom(*metadata);
    }
    // Rows made here never carry an original ChatMessage.
    return std::make_shared<ChatBubbleData>(std::move(messageId), std::move(message), isFromUser, std::move(timestamp),
                                            isTyping, std::move(eventMetadata), std::nullopt, std::move(subtaskId),
                                            std::move(senderName), std::move(userId), std::move(imageAttachments));
}

void ChatBubbleData::setMessageId(const std::optional<QString> &messageId)
{
    // Skipping equal values keeps the bubble from redrawing when nothing changed.
    if (m_messageId == messageId)
        return;
    m_messageId = messageId;
    Q_EMIT messageIdChanged();
}

void ChatBubbleData::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void ChatBubbleData::setIsTyping(bool isTyping)
{
    if (m_isTyping == isTyping)
        return;
    m_isTyping = isTyping;
    Q_EMIT isTypingChanged();
}

void ChatBubbleData::setEventMetadata(const std::optional<EventMetadata> &eventMetadata)
{
    if (m_eventMetadata == eventMetadata)
        return;
    m_eventMetadata = eventMetadata;
    Q_EMIT eventMetadataChanged();
}

void ChatBubbleData::setImageAttachments(const Attachments &imageAttachments)
{
    // No equality check here, so every call emits even with an identical list.
    m_imageAttachments = imageAttachments;
    Q_EMIT imageAttachmentsChanged();
}

void ChatBubbleData::updateMessage(const QString &text)
{
    // Set before setMessage, so the full text is updated even when the shown text already matches
    // and no messageChanged fires.
    m_fullMessage = text;
    // messageChanged is emitted before isTypingChanged, so a listener on typing already sees the
    // final text.
    setMessage(text);
    setIsTyping(false);
}

void ChatBubbleData::setSendFailed(bool failed)
{
    if (m_sendFailed == failed)
        return;
    m_sendFailed = failed;
    Q_EMIT sendFailedChanged();
}
