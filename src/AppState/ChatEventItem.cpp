/*
 * Wraps a two-case variant as one tool-step list entry: index 0 holds a shared tool call, index 1
 * a shared read-only tool result. Each accessor returns null when the item holds the other case.
 */
#include "AppState/ChatEventItem.h"

#include <utility>

ChatEventItem::ChatEventItem(Value value)
    : m_value(std::move(value))
{
}

ChatEventItem ChatEventItem::toolUse(std::shared_ptr<ToolUseDisplay> step)
{
    return ChatEventItem(Value(std::in_place_index<0>, std::move(step)));
}

ChatEventItem ChatEventItem::toolResult(std::shared_ptr<const ToolResultDisplay> result)
{
    return ChatEventItem(Value(std::in_place_index<1>, std::move(result)));
}

ToolUseDisplay *ChatEventItem::asToolUse() const
{
    const auto *step = std::get_if<0>(&m_value);
    return step ? step->get() : nullptr;
}

const ToolResultDisplay *ChatEventItem::asToolResult() const
{
    const auto *result = std::get_if<1>(&m_value);
    return result ? result->get() : nullptr;
}

std::shared_ptr<const ToolResultDisplay> ChatEventItem::sharedToolResult() const
{
    const auto *result = std::get_if<1>(&m_value);
    // Returns another owner of the same result object rather than a copy of it.
    return result ? *result : nullptr;
}
