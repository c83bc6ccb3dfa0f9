/*
 * Decodes, encodes and renders the diarized transcript reply. fromJson requires success, id, full
 * text and utterances, and takes audio_duration only when it is a finite number between 0 and
 * 1e12. transcriptText turns the duration in seconds and each utterance's start in milliseconds
 * into minute and second stamps. speakerCount counts the distinct labels.
 */
#include "API/Backend/DiarizedTranscriptResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Left-pads to at least two digits: 5 gives "05", while 123 stays "123".
QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

DiarizedTranscriptResponse DiarizedTranscriptResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    DiarizedTranscriptResponse response;
    response.success = reader.requiredBool("success"_L1);
    response.transcriptId = reader.requiredString("transcript_id"_L1);
    response.fullText = reader.requiredString("full_text"_L1);
    response.utterances = reader.requiredList<DiarizedUtterance>("utterances"_L1);
    const QJsonValue duration = reader.value("audio_duration"_L1);
    // A missing or null duration leaves audioDuration empty and is not a failure.
    if (!duration.isUndefined() && !duration.isNull()) {
        // A duration whose minutes no integer holds ends the decoding, not the program.
        if (!duration.isDouble() || !std::isfinite(duration.toDouble()) || duration.toDouble() < 0
            || duration.toDouble() > 1e12)
            throw JsonReader::mismatch(u"audio_duration"_s, "Double", duration);
        response.audioDuration = duration.toDouble();
    }
    return response;
}

QJsonObject DiarizedTranscriptResponse::toJson() const
{
    JsonWriter writer;
    writer.set("success"_L1, success)
        .set("transcript_id"_L1, transcriptId)
        .set("full_text"_L1, fullText)
        .set("utterances"_L1, JsonWriter::toJsonValue(utterances));
    // The duration is written only when it is known, which fromJson accepts on the way back.
    if (audioDuration)
        writer.set("audio_duration"_L1, *audioDuration);
    return writer.object();
}

QString DiarizedTranscriptResponse::transcriptText() const
{
    QString text = u"# Diarized Transcript\n\n"_s;
    text += u"Transcript ID: "_s + transcriptId + u'\n';
    if (audioDuration) {
        // Truncated to whole seconds, then split: 754.9 s gives "12:34". The minutes are not
        // padded, so 5.0 s gives "0:05".
        const qint64 seconds = qint64(*audioDuration);
        text += u"Duration: "_s + QString::number(seconds / 60) + u':' + twoDigits(seconds % 60) + u'\n';
    }
    text += u"\n---\n\n"_s;
    for (const DiarizedUtterance &utterance : utterances) {
        // Starts are milliseconds: 125500 gives 2 minutes and 5 seconds, shown as "[02:05]".
        // Minutes are never wrapped into hours, so 3600000 shows as "[60:00]".
        const qint64 minutes = utterance.start / 60000;
        const qint64 seconds = (utterance.start % 60000) / 1000;
        text += u'[' + twoDigits(minutes) + u':' + twoDigits(seconds) + u"] **"_s + utterance.speaker + u"**: "_s
                + utterance.text + u"\n\n"_s;
    }
    return text;
}

int DiarizedTranscriptResponse::speakerCount() const
{
    QSet<QString> speakers;
    for (const DiarizedUtterance &utterance : utterances)
        speakers.insert(utterance.speaker);
    // Equal labels count once, and an empty list gives 0.
    return int(speakers.size());
}
