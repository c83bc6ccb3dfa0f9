#pragma once

#include <QString>
#include <QStringList>

// What a finished meeting's folder holds of its transcript: a line per
// transcript file with its size in characters as a reader counts them.
// Passes when "transcript.txt", "summary.txt" or "raw_transcript.txt"
// holds a transcript; the failure text of a lost transcript is none.
class TranscriptVerification
{
public:
    struct Report
    {
        QStringList lines;
        bool passed = false;
    };

    // Reads only; repairs nothing. Blocking file reads: off the GUI thread.
    static Report check(const QString &folderPath);

    // The start of the text the saving writes when no transcript was left.
    static inline const QString lostTranscriptMarker = QStringLiteral("ERROR: Transcript was lost.");
};
