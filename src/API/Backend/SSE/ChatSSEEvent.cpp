/*
 * Builds parsed chat events. Each factory moves its arguments into one of the four case structs
 * and wraps it through the private constructor, so every event holds exactly one case. chatId()
 * reads the field that all four cases share.
 */
#include "API/Backend/SSE/ChatSSEEvent.h"

#include <utility>

// Private: the named factories are the only way to make an event, so the variant never holds a
// case built elsewhere.
ChatSSEEvent::ChatSSEEvent(Case value)
    : m_value(std::move(value))
{
}

ChatSSEEvent ChatSSEEvent::messageReceived(QString chatId, QString content, QString role,
                                           std::optional<QJsonObject> metadata,
                                           std::optional<QList<ImageAttachment>> attachments)
{
    // Parameters are taken by value and moved on, so a caller passing temporaries pays no extra
    // copy.
    return ChatSSEEvent(MessageReceived{std::move(chatId), std::move(content), std::move(role),
                                        std::move(metadata), std::move(attachments)});
}

ChatSSEEvent ChatSSEEvent::toolUse(QString chatId, QString eventId, QString toolUseId, QString toolName,
                                   QJsonObject arguments, QString description)
{
    return ChatSSEEvent(ToolUse{std::move(chatId), std::move(eventId), std::move(toolUseId),
                                std::move(toolName), std::move(arguments), std::move(description)});
}

ChatSSEEvent ChatSSEEvent::toolResult(QString chatId, QString eventId, QString resultId, QString toolUseId,
                                      QString content, QString status)
{
    return ChatSSEEvent(ToolResult{std::move(chatId), std::move(eventId), std::move(resultId),
                                   std::move(toolUseId), std::move(content), std::move(status)});
}

ChatSSEEvent ChatSSEEvent::processingStatus(QString chatId, QString status, QString timestamp)
{
    return ChatSSEEvent(ProcessingStatus{std::move(chatId), std::move(status), std::move(timestamp)});
}

const QString &ChatSSEEvent::chatId() const noexcept
{
    // Compiles only because every case struct has a `chatId` member. The reference points into
    // this event and is valid while the event lives.
    return std::visit([](const auto &fields) -> const QString & { return fields.chatId; }, m_value);
}
