#pragma once

#include "AppState/ChatBubbleData.h"
#include "AppState/ChatEventItem.h"

#include <QDateTime>

#include <optional>

// One item of a chat's merged timeline before grouping: a transcript row, a
// tool step or a tool result, with the time it is ordered by. It holds the
// store's shared objects, never copies, so later changes to them show.
class CombinedEventItem
{
public:
    enum class EventType { message, toolUse, toolResult };

    static CombinedEventItem fromRow(ChatBubbleDataPtr row);
    // A tool step or a result, whichever the entry holds.
    static CombinedEventItem fromEventItem(const ChatEventItem &item);

    EventType type() const noexcept { return m_type; }
    const QDateTime &timestamp() const noexcept { return m_timestamp; }

    // The row of a `message` item, else null.
    ChatBubbleData *row() const noexcept { return m_row.get(); }
    const ChatBubbleDataPtr &sharedRow() const noexcept { return m_row; }
    // The step of a `toolUse` item, else null.
    ToolUseDisplay *toolUse() const;
    // The result of a `toolResult` item, else null.
    const ToolResultDisplay *toolResult() const;
    // The store's entry behind a tool item; empty for a row.
    const std::optional<ChatEventItem> &eventItem() const noexcept { return m_eventItem; }

private:
    CombinedEventItem(EventType type, QDateTime timestamp, ChatBubbleDataPtr row,
                      std::optional<ChatEventItem> eventItem);

    EventType m_type;
    QDateTime m_timestamp;
    ChatBubbleDataPtr m_row;
    std::optional<ChatEventItem> m_eventItem;
};
