/*
 * Builds a chat's display list in two passes: rows and tool items are merged into one time-ordered
 * list, then runs of consecutive tool steps are folded into thinking groups. It also decides where
 * a date separator goes between grouped items.
 */
#include "Features/Chat/ConversationTimeline.h"

#include "AppState/AppState.h"
#include "AppState/ChatTranscript.h"
#include "Features/Chat/DateUtils.h"

#include <algorithm>

QList<CombinedEventItem> ConversationTimeline::buildCombinedEventList(const ChatTranscript *rows,
                                                                      const QList<ChatEventItem> &eventItems)
{
    // A null transcript counts as having no rows, so the list holds tool items alone.
    return buildCombinedEventList(rows ? rows->rows() : QList<ChatBubbleDataPtr>(), eventItems);
}

QList<CombinedEventItem> ConversationTimeline::buildCombinedEventList(const QList<ChatBubbleDataPtr> &rows,
                                                                      const QList<ChatEventItem> &eventItems)
{
    QList<CombinedEventItem> items;
    items.reserve(rows.size() + eventItems.size());
    for (const ChatBubbleDataPtr &row : rows) {
        // Null rows are skipped, which is why the split point below is read from `items` after
        // this loop rather than from `rows`.
        if (row)
            items.append(CombinedEventItem::fromRow(row));
    }
    const qsizetype rowCount = items.size();
    for (const ChatEventItem &item : eventItems) {
        // Entries holding neither a tool step nor a result are left out.
        if (item.asToolUse() || item.asToolResult())
            items.append(CombinedEventItem::fromEventItem(item));
    }

    // Stability is what puts rows before tool items at equal times. Both
    // lists are nearly always in time order already: then one linear merge
    // does what the sort would.
    const auto earlier = [](const CombinedEventItem &a, const CombinedEventItem &b) {
        return a.timestamp() < b.timestamp();
    };
    const auto middle = items.begin() + rowCount;
    // Merging is stable, so ties come from the rows first: rows at 10:00 and 10:05 with a step at
    // 10:05 give row 10:00, row 10:05, step 10:05.
    if (std::is_sorted(items.begin(), middle, earlier) && std::is_sorted(middle, items.end(), earlier))
        std::inplace_merge(items.begin(), middle, items.end(), earlier);
    else
        std::stable_sort(items.begin(), items.end(), earlier);
    return items;
}

QList<CombinedEventItem> ConversationTimeline::buildCombinedEventList(const AppState &state)
{
    return buildCombinedEventList(state.chatMessages(), state.chatEventItems());
}

QList<GroupedEventItem> ConversationTimeline::groupThinkingBlocks(const QList<CombinedEventItem> &items)
{
    QList<GroupedEventItem> grouped;
    grouped.reserve(items.size());
    QList<ChatEventItem> group;
    QDateTime groupStart;

    // A group's time is its first step's; both are reset so the next run starts fresh.
    const auto closeGroup = [&]() {
        if (group.isEmpty())
            return;
        grouped.append(GroupedEventItem::groupedThinking(std::move(group), groupStart));
        group = {};
        groupStart = {};
    };

    // For step, step, message, step, result the output is group(2 steps), message, group(1 step),
    // result: any non-step item ends the run.
    for (const CombinedEventItem &item : items) {
        switch (item.type()) {
        case CombinedEventItem::EventType::toolUse:
            if (group.isEmpty())
                groupStart = item.timestamp();
            group.append(*item.eventItem());
            break;
        case CombinedEventItem::EventType::message:
            closeGroup();
            grouped.append(GroupedEventItem::message(item.sharedRow()));
            break;
        case CombinedEventItem::EventType::toolResult:
            closeGroup();
            grouped.append(GroupedEventItem::toolResult(*item.eventItem()));
            break;
        }
    }
    // Steps at the end of the list still form a group.
    closeGroup();
    return grouped;
}

QList<GroupedEventItem> ConversationTimeline::build(const AppState &state)
{
    return groupThinkingBlocks(buildCombinedEventList(state));
}

bool ConversationTimeline::shouldShowDateSeparatorForGroupedItem(qsizetype position,
                                                                 const QList<GroupedEventItem> &items,
                                                                 const QTimeZone &zone)
{
    // The first position, or any at or below zero, always shows a separator; otherwise one shows
    // when this item and the one before fall on different days in `zone`.
    if (position <= 0)
        return true;
    return !DateUtils::isSameDay(items.at(position).timestamp(), items.at(position - 1).timestamp(), zone);
}
