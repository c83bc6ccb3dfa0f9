/*
 * Decodes and encodes the backend's meeting context. Only has_meeting and participants are
 * required, and every other field may be missing. participants must be an array of strings, which
 * a local helper checks element by element. toJson writes it back as an array and passes each
 * optional field through setIfPresent.
 */
#include "API/Backend/MeetingContext.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// A missing key throws KeyNotFound, and a value that is not an array throws a mismatch on the key.
// The first element that is not a string fails as "key.index", for example "participants.0".
QStringList requiredStrings(const JsonReader &reader, QLatin1StringView key)
{
    if (!reader.contains(key))
        throw DecodingError(DecodingError::Kind::KeyNotFound, QString(key), QString());
    const QJsonValue value = reader.value(key);
    if (!value.isArray())
        throw JsonReader::mismatch(QString(key), "Array", value);
    QStringList strings;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString())
            throw JsonReader::mismatch(QString(key) + u'.' + QString::number(i), "String", array.at(i));
        strings.append(array.at(i).toString());
    }
    return strings;
}

} // namespace

MeetingContext MeetingContext::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    MeetingContext context;
    // has_meeting is taken as given. Nothing here makes the optional fields agree with it, so a
    // false value may still come with a task id.
    context.hasMeeting = reader.requiredBool("has_meeting"_L1);
    context.taskId = reader.optionalString("task_id"_L1);
    context.recordingSubtaskId = reader.optionalString("recording_subtask_id"_L1);
    context.meetingTitle = reader.optionalString("meeting_title"_L1);
    // Required even when there is no meeting: every reply must carry a participants array, though
    // it may be empty.
    context.participants = requiredStrings(reader, "participants"_L1);
    context.calendarEventId = reader.optionalString("calendar_event_id"_L1);
    context.meetingUrl = reader.optionalString("meeting_url"_L1);
    context.scheduledTime = reader.optionalString("scheduled_time"_L1);
    return context;
}

QJsonObject MeetingContext::toJson() const
{
    JsonWriter writer;
    writer.set("has_meeting"_L1, hasMeeting)
        .setIfPresent("task_id"_L1, taskId)
        .setIfPresent("recording_subtask_id"_L1, recordingSubtaskId)
        .setIfPresent("meeting_title"_L1, meetingTitle)
        .set("participants"_L1, QJsonArray::fromStringList(participants))
        .setIfPresent("calendar_event_id"_L1, calendarEventId)
        .setIfPresent("meeting_url"_L1, meetingUrl)
        .setIfPresent("scheduled_time"_L1, scheduledTime);
    return writer.object();
}
