/*
 * Holds a fixed, ordered list of suggestion chips and hands out a window of it that wraps around
 * the end, plus how many chips to show and the largest rotation step, both chosen by whether the
 * chat is visible.
 */
#include "Features/Tasks/TaskSuggestionOptions.h"

using namespace Qt::StringLiterals;

const QList<TaskSuggestionOption> &TaskSuggestionOptions::all()
{
    // Built once on the first call and kept for the process; callers get a reference, so this
    // order is the order the chips rotate in.
    static const QList<TaskSuggestionOption> options{
        {u"Search emails"_s, u"Gmail"_s},   {u"Send email"_s, u"Gmail"_s},
        {u"Schedule meeting"_s, u"Google Calendar"_s}, {u"Send file"_s, u"File"_s},
        {u"Book a table"_s, u"Browser"_s},  {u"Search"_s, u"Browser"_s},
        {u"Tweet"_s, u"X"_s},               {u"Create a doc"_s, u"Gmail"_s},
    };
    return options;
}

QList<TaskSuggestionOption> TaskSuggestionOptions::shown(int startIndex, int count)
{
    const QList<TaskSuggestionOption> &options = all();
    QList<TaskSuggestionOption> chips;
    // Wraps with the modulo: with eight entries, startIndex 6 and count 4 give entries 6, 7, 0 and
    // 1; a count above eight repeats entries, and a count of 0 gives an empty list.
    for (int i = 0; i < count; ++i)
        chips.append(options.at((i + startIndex) % options.size()));
    return chips;
}

int TaskSuggestionOptions::chipCount(bool isChatVisible)
{
    return isChatVisible ? 3 : 4;
}

int TaskSuggestionOptions::maxRotationStep(bool isChatVisible)
{
    return isChatVisible ? 5 : 4;
}
