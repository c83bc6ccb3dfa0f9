/*
 * Builds and reads the body of a meeting-completed report. fromJson requires the ids and the
 * summary as strings, and the three lists through a local helper that demands an array of strings.
 * The transcript path and the duration are optional. toJson writes the lists as JSON arrays and
 * passes the two optional fields through setIfPresent.
 */
#include "API/Backend/MeetingCompletedRequest.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Requires `key` to hold an array in which every element is a string; an empty array gives an
// empty list. A missing key throws KeyNotFound, and a value that is not an array throws a mismatch
// naming the key.
QStringList strings(const JsonReader &reader, QLatin1StringView key)
{
    if (!reader.contains(key))
        throw DecodingError(DecodingError::Kind::KeyNotFound, QString(key), QString());
    const QJsonValue value = reader.value(key);
    if (!value.isArray())
        throw JsonReader::mismatch(QString(key), "Array", value);
    QStringList list;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The failing element is named by key and index: a number in third place under
        // "participants" is reported as "participants.2".
        if (!array.at(i).isString())
            throw JsonReader::mismatch(QString(key) + u'.' + QString::number(i), "String", array.at(i));
        list.append(array.at(i).toString());
    }
    return list;
}

} // namespace

MeetingCompletedRequest MeetingCompletedRequest::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    MeetingCompletedRequest request;
    request.taskId = reader.requiredString("task_id"_L1);
    request.recordingSubtaskId = reader.requiredString("recording_subtask_id"_L1);
    request.summary = reader.requiredString("summary"_L1);
    // These lists are required even when empty, so a report without "action_items" fails instead
    // of decoding to an empty list.
    request.actionItems = strings(reader, "action_items"_L1);
    request.keyDecisions = strings(reader, "key_decisions"_L1);
    request.transcriptPath = reader.optionalString("transcript_path"_L1);
    request.durationMinutes = reader.optionalInt64("duration_minutes"_L1);
    request.participants = strings(reader, "participants"_L1);
    return request;
}

QJsonObject MeetingCompletedRequest::toJson() const
{
    JsonWriter writer;
    writer.set("task_id"_L1, taskId)
        .set("recording_subtask_id"_L1, recordingSubtaskId)
        .set("summary"_L1, summary)
        .set("action_items"_L1, QJsonArray::fromStringList(actionItems))
        .set("key_decisions"_L1, QJsonArray::fromStringList(keyDecisions))
        .setIfPresent("transcript_path"_L1, transcriptPath)
        .setIfPresent("duration_minutes"_L1, durationMinutes)
        .set("participants"_L1, QJsonArray::fromStringList(participants));
    return writer.object();
}
