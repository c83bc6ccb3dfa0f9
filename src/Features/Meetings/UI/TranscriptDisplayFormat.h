#pragma once

#include <QString>
#include <QStringList>

// How the overlay lays out what it shows: pure functions, so their rules
// are tested without a window.
class TranscriptDisplayFormat
{
public:
    TranscriptDisplayFormat() = delete;

    static constexpr int maxDisplayEntries = 15;

    // The recent paragraphs (split at blank lines, trimmed, empty ones
    // dropped) separated by blank lines; at most the last 15 entries,
    // separators included.
    static QString transcriptForDisplay(const QString &transcript);

    // The panel's height for its state.
    static int panelHeight(bool expanded, bool hasQuestions);

    // The lines of a summary: its items between " • ", trimmed, empty ones
    // dropped.
    static QStringList summaryBullets(const QString &summary);
};
