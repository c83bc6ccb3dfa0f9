/*
 * Builds the three kinds of timeline item through named factories over one private constructor,
 * each filling only the fields its kind uses, and reads them back by kind.
 */
#include "Features/Chat/GroupedEventItem.h"

#include <utility>

GroupedEventItem::GroupedEventItem(EventType type, QDateTime timestamp, ChatBubbleDataPtr row,
                                   QList<ChatEventItem> events)
    : m_type(type)
    , m_timestamp(std::move(timestamp))
    , m_row(std::move(row))
    , m_events(std::move(events))
{
}

GroupedEventItem GroupedEventItem::message(ChatBubbleDataPtr row)
{
    // The time is read before the row is moved into the constructor, because the moved-from
    // pointer is null.
    const QDateTime timestamp = row->timestamp();
    return GroupedEventItem(EventType::message, timestamp, std::move(row), {});
}

GroupedEventItem GroupedEventItem::groupedThinking(QList<ChatEventItem> steps, QDateTime timestamp)
{
    return GroupedEventItem(EventType::groupedThinking, std::move(timestamp), nullptr, std::move(steps));
}

GroupedEventItem GroupedEventItem::toolResult(const ChatEventItem &result)
{
    // The time comes from the entry's tool result, and the entry becomes the only element of
    // m_events.
    const QDateTime timestamp = result.asToolResult()->timestamp();
    return GroupedEventItem(EventType::toolResult, timestamp, nullptr, {result});
}

QList<ToolUseDisplay *> GroupedEventItem::thinkingSteps() const
{
    QList<ToolUseDisplay *> steps;
    // Other kinds give an empty list; a toolResult item's single entry is never returned as a
    // step.
    if (m_type != EventType::groupedThinking)
        return steps;
    steps.reserve(m_events.size());
    for (const ChatEventItem &item : m_events)
        steps.append(item.asToolUse());
    return steps;
}

const ToolResultDisplay *GroupedEventItem::toolResultDisplay() const
{
    // constFirst is reached only for toolResult items, and the toolResult factory always stores
    // exactly one entry for them.
    return m_type == EventType::toolResult ? m_events.constFirst().asToolResult() : nullptr;
}
