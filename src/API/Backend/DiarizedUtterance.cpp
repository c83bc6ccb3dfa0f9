/*
 * Reads one utterance from JSON, with every key required, and writes it back under the same keys.
 * The start and end times are read as 64-bit integers.
 */
#include "API/Backend/DiarizedUtterance.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

DiarizedUtterance DiarizedUtterance::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    DiarizedUtterance utterance;
    utterance.speaker = reader.requiredString("speaker"_L1);
    utterance.text = reader.requiredString("text"_L1);
    // No check ties end to start; both are kept exactly as read.
    utterance.start = reader.requiredInt64("start"_L1);
    utterance.end = reader.requiredInt64("end"_L1);
    return utterance;
}

QJsonObject DiarizedUtterance::toJson() const
{
    return JsonWriter()
        .set("speaker"_L1, speaker)
        .set("text"_L1, text)
        .set("start"_L1, start)
        .set("end"_L1, end)
        .object();
}
