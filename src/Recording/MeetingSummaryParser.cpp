/*
 * Scans a summary line by line, remembering which section the last header opened, and collects
 * bullet lines only while an action-item or decision section is open. Lines that are neither
 * headers nor bullets leave the current section unchanged.
 */
#include "Recording/MeetingSummaryParser.h"

using namespace Qt::StringLiterals;

MeetingSummaryParser::Parsed MeetingSummaryParser::parse(const QString &summary)
{
    enum class Section { none, actionItems, keyDecisions };
    Parsed parsed;
    Section section = Section::none;
    for (const QString &rawLine : summary.split(u'\n')) {
        const QString line = rawLine.trimmed();
        const QString lower = line.toLower();
        // A header anywhere in the line opens its section, even in a bullet.
        if (lower.contains("action items"_L1)) {
            section = Section::actionItems;
        } else if (lower.contains("key decisions"_L1) || lower.contains("decisions"_L1)) {
            section = Section::keyDecisions;
        } else if (lower.contains("what's discussed"_L1) || lower.contains("summary"_L1)) {
            section = Section::none;
        } else if (line.startsWith(u'•') || line.startsWith(u'-') || line.startsWith(u'*')) {
            // Drops the single bullet character, e.g. "- Ship it" gives "Ship it"; a bare bullet
            // is skipped.
            const QString item = line.mid(1).trimmed();
            if (item.isEmpty())
                continue;
            if (section == Section::actionItems)
                parsed.actionItems.append(item);
            else if (section == Section::keyDecisions)
                parsed.keyDecisions.append(item);
        }
    }
    return parsed;
}
