#pragma once

#include "API/Backend/DiarizedUtterance.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The backend's speaker-labelled transcript of a meeting's audio, and the
// text "transcript_diarized.txt" holds of it.
struct DiarizedTranscriptResponse
{
    bool success = false;
    QString transcriptId;
    QString fullText;
    QList<DiarizedUtterance> utterances;
    // Seconds.
    std::optional<double> audioDuration;

    // Throws DecodingError naming the failing key.
    static DiarizedTranscriptResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // The heading, the id, the duration when known, a rule, then each
    // utterance as "[mm:ss] **speaker**: text".
    QString transcriptText() const;
    // Distinct speaker labels.
    int speakerCount() const;
};
