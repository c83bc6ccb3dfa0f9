#pragma once

#include "AppState/ToolResultDisplay.h"
#include "AppState/ToolUseDisplay.h"

#include <memory>
#include <variant>

// One entry of a chat's tool-step list: a tool call or a tool result. The
// entries hold references, so every list holding a step sees its changes.
class ChatEventItem
{
public:
    static ChatEventItem toolUse(std::shared_ptr<ToolUseDisplay> step);
    static ChatEventItem toolResult(std::shared_ptr<const ToolResultDisplay> result);

    // The tool call, or null for a result.
    ToolUseDisplay *asToolUse() const;
    // The result, or null for a tool call.
    const ToolResultDisplay *asToolResult() const;
    // The result shared with the store, or null for a tool call.
    std::shared_ptr<const ToolResultDisplay> sharedToolResult() const;

    bool operator==(const ChatEventItem &other) const = default;

private:
    using Value = std::variant<std::shared_ptr<ToolUseDisplay>, std::shared_ptr<const ToolResultDisplay>>;
    explicit ChatEventItem(Value value);

    Value m_value;
};
