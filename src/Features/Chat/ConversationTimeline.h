#pragma once

#include "Features/Chat/CombinedEventItem.h"
#include "Features/Chat/GroupedEventItem.h"

#include <QList>
#include <QTimeZone>

class AppState;
class ChatTranscript;

// The order in which the chat screen shows a conversation: the transcript
// rows and the agent's tool items merged by time, runs of tool steps folded
// into groups, and where day separators go. Computed afresh at each layout,
// never stored, so it needs no change tracking of its own.
class ConversationTimeline
{
public:
    ConversationTimeline() = delete;

    // Rows and tool items merged by time, earlier first. The sort is stable
    // and rows go in before tool items, so at equal times every row comes
    // first and both lists keep their own order. `rows` may be null (no rows
    // known); entries without an object are skipped.
    static QList<CombinedEventItem> buildCombinedEventList(const ChatTranscript *rows,
                                                           const QList<ChatEventItem> &eventItems);
    static QList<CombinedEventItem> buildCombinedEventList(const QList<ChatBubbleDataPtr> &rows,
                                                           const QList<ChatEventItem> &eventItems);
    // The active chat's timeline as the store holds it.
    static QList<CombinedEventItem> buildCombinedEventList(const AppState &state);

    // Folds each run of consecutive tool steps into one group timed at its
    // first step; a row or a tool result ends the run. Order is kept.
    static QList<GroupedEventItem> groupThinkingBlocks(const QList<CombinedEventItem> &items);

    // The grouped timeline of the active chat.
    static QList<GroupedEventItem> build(const AppState &state);

    // Whether a day separator goes before the item at `position` (valid
    // positions only): always before the first, else when the item and the
    // one before it fall on different days in `zone`.
    static bool shouldShowDateSeparatorForGroupedItem(qsizetype position, const QList<GroupedEventItem> &items,
                                                      const QTimeZone &zone = QTimeZone::systemTimeZone());
};
