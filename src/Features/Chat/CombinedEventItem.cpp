/*
 * Wraps one transcript row or one tool step or result from the store as a timeline item, with its
 * type and ordering time chosen by the factory used.
 */
#include "Features/Chat/CombinedEventItem.h"

#include <utility>

CombinedEventItem::CombinedEventItem(EventType type, QDateTime timestamp, ChatBubbleDataPtr row,
                                     std::optional<ChatEventItem> eventItem)
    : m_type(type)
    , m_timestamp(std::move(timestamp))
    , m_row(std::move(row))
    , m_eventItem(std::move(eventItem))
{
}

CombinedEventItem CombinedEventItem::fromRow(ChatBubbleDataPtr row)
{
    const QDateTime timestamp = row->timestamp();
    return CombinedEventItem(EventType::message, timestamp, std::move(row), std::nullopt);
}

CombinedEventItem CombinedEventItem::fromEventItem(const ChatEventItem &item)
{
    // A tool step is taken first; any other entry is treated as a result.
    if (const ToolUseDisplay *step = item.asToolUse())
        return CombinedEventItem(EventType::toolUse, step->timestamp(), nullptr, item);
    return CombinedEventItem(EventType::toolResult, item.asToolResult()->timestamp(), nullptr, item);
}

ToolUseDisplay *CombinedEventItem::toolUse() const
{
    // Null for message items, which hold no store entry.
    return m_eventItem ? m_eventItem->asToolUse() : nullptr;
}

const ToolResultDisplay *CombinedEventItem::toolResult() const
{
    return m_eventItem ? m_eventItem->asToolResult() : nullptr;
}
