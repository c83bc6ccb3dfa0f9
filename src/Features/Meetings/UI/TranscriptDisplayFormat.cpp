/*
 * Pure text and size rules for the transcript overlay, kept free of widget state.
 */
#include "Features/Meetings/UI/TranscriptDisplayFormat.h"

using namespace Qt::StringLiterals;

QString TranscriptDisplayFormat::transcriptForDisplay(const QString &transcript)
{
    if (transcript.isEmpty())
        return transcript;
    QStringList entries;
    // Each kept paragraph is followed by an empty entry; joining with a newline turns that entry
    // into a blank line between paragraphs.
    for (const QString &chunk : transcript.split(u"\n\n"_s)) {
        const QString trimmed = chunk.trimmed();
        if (trimmed.isEmpty())
            continue;
        entries.append(trimmed);
        entries.append(QString());
    }
    if (!entries.isEmpty() && entries.last().isEmpty())
        entries.removeLast();
    // The entry count here is always odd, so size minus 15 is even and the kept part starts on a
    // paragraph. For example, 10 paragraphs give 19 entries, and mid(4) keeps the last 15.
    if (entries.size() > maxDisplayEntries)
        entries = entries.mid(entries.size() - maxDisplayEntries);
    return entries.join(u'\n');
}

int TranscriptDisplayFormat::panelHeight(bool expanded, bool hasQuestions)
{
    // For example, expanded with questions gives 370 + 200 = 570.
    return (expanded ? 370 : 120) + (hasQuestions ? 200 : 0);
}

QStringList TranscriptDisplayFormat::summaryBullets(const QString &summary)
{
    QStringList bullets;
    for (const QString &chunk : summary.split(u" • "_s)) {
        const QString trimmed = chunk.trimmed();
        if (!trimmed.isEmpty())
            bullets.append(trimmed);
    }
    return bullets;
}
