#pragma once

#include "AppState/ChatBubbleData.h"
#include "AppState/ChatEventItem.h"

#include <QDateTime>
#include <QList>

#include <optional>

// One item of the timeline as the chat screen shows it: a transcript row, a
// run of consecutive tool steps folded into one "thinking" group, or a tool
// result. Like the merged items, it refers to the store's shared objects.
class GroupedEventItem
{
public:
    enum class EventType { message, groupedThinking, toolResult };

    static GroupedEventItem message(ChatBubbleDataPtr row);
    // `steps` is not empty and holds tool steps only, in timeline order;
    // `timestamp` is the time of the first.
    static GroupedEventItem groupedThinking(QList<ChatEventItem> steps, QDateTime timestamp);
    static GroupedEventItem toolResult(const ChatEventItem &result);

    EventType type() const noexcept { return m_type; }
    // For a group, the time of its first step.
    const QDateTime &timestamp() const noexcept { return m_timestamp; }

    // The row of a `message` item, else null.
    ChatBubbleData *row() const noexcept { return m_row.get(); }
    const ChatBubbleDataPtr &sharedRow() const noexcept { return m_row; }
    // The steps of a `groupedThinking` item, else empty.
    QList<ToolUseDisplay *> thinkingSteps() const;
    // The store's entries behind the steps, for views that keep them.
    const QList<ChatEventItem> &thinkingItems() const noexcept { return m_events; }
    // The result of a `toolResult` item, else null.
    const ToolResultDisplay *toolResultDisplay() const;

private:
    GroupedEventItem(EventType type, QDateTime timestamp, ChatBubbleDataPtr row, QList<ChatEventItem> events);

    EventType m_type;
    QDateTime m_timestamp;
    ChatBubbleDataPtr m_row;
    // The group's steps, or the one result.
    QList<ChatEventItem> m_events;
};
