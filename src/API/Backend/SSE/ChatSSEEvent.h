#pragma once

#include "KestrinShared/Models/ImageAttachment.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// One event of a chat topic, already parsed. An immutable value: consumers
// switch over `value()` and never change it. Not to be confused with
// KestrinShared::ChatSSEEvent, the flat decoded form of a stored chat event.
class ChatSSEEvent
{
public:
    // One message of the chat; `role` is "assistant" or "user".
    struct MessageReceived
    {
        QString chatId;
        QString content;
        QString role;
        std::optional<QJsonObject> metadata;
        std::optional<QList<ImageAttachment>> attachments;
    };

    // The agent started a tool step.
    struct ToolUse
    {
        QString chatId;
        QString eventId;
        QString toolUseId;
        QString toolName;
        QJsonObject arguments;
        QString description;
    };

    // The result of a tool step.
    struct ToolResult
    {
        QString chatId;
        QString eventId;
        QString resultId;
        QString toolUseId;
        QString content;
        QString status;
    };

    // The agent started or finished working on the chat; `timestamp` is
    // empty when the event had none.
    struct ProcessingStatus
    {
        QString chatId;
        QString status;
        QString timestamp;
    };

    using Case = std::variant<MessageReceived, ToolUse, ToolResult, ProcessingStatus>;

    static ChatSSEEvent messageReceived(QString chatId, QString content, QString role,
                                        std::optional<QJsonObject> metadata,
                                        std::optional<QList<ImageAttachment>> attachments);
    static ChatSSEEvent toolUse(QString chatId, QString eventId, QString toolUseId, QString toolName,
                                QJsonObject arguments, QString description);
    static ChatSSEEvent toolResult(QString chatId, QString eventId, QString resultId, QString toolUseId,
                                   QString content, QString status);
    static ChatSSEEvent processingStatus(QString chatId, QString status, QString timestamp);

    const Case &value() const noexcept { return m_value; }

    // The case's fields when the event is of case `T`, else null.
    template <typename T>
    const T *as() const noexcept
    {
        return std::get_if<T>(&m_value);
    }

    // Every case belongs to exactly one chat.
    const QString &chatId() const noexcept;

private:
    explicit ChatSSEEvent(Case value);

    Case m_value;
};
