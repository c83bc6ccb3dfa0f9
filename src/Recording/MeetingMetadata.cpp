/*
 * Builds the two JSON objects a folder's metadata.json holds, and reads them back. initial marks
 * the folder as recording and carries the meeting address. finished replaces it with the end time,
 * duration and summary flag, and has no status key and no address. Optional fields are written
 * only when present. contextOf rebuilds a MeetingContext from whichever string fields a stored
 * object has, so the task, sub-task and participants survive both versions.
 */
#include "Recording/MeetingMetadata.h"

#include "Recording/MeetingFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

void addUser(QJsonObject &metadata, const MeetingRecord &meeting)
{
    // An empty id means nobody was signed in, and it leaves the key out rather than writing an
    // empty string.
    if (!meeting.userId.isEmpty())
        metadata.insert(MeetingMetadata::userIdKey, meeting.userId);
}

void addContext(QJsonObject &metadata, const std::optional<MeetingContext> &context, bool withUrl)
{
    // With no context, none of its keys is written; otherwise each present field is written on its
    // own.
    if (!context)
        return;
    if (context->taskId)
        metadata.insert("task_id"_L1, *context->taskId);
    if (context->recordingSubtaskId)
        metadata.insert("recording_subtask_id"_L1, *context->recordingSubtaskId);
    // Only initial passes true, so the finished metadata never keeps the meeting address.
    if (withUrl && context->meetingUrl)
        metadata.insert("meeting_url"_L1, *context->meetingUrl);
    if (!context->participants.isEmpty())
        metadata.insert("participants"_L1, QJsonArray::fromStringList(context->participants));
}

} // namespace

QJsonObject MeetingMetadata::initial(const MeetingRecord &meeting, const std::optional<MeetingContext> &context)
{
    // "status" "recording" is what the recorder's recovery scan looks for to find meetings that
    // were never finished.
    QJsonObject metadata{
        {u"id"_s, meeting.id},
        {u"title"_s, meeting.title},
        {u"startTime"_s, isoDate(meeting.startTime)},
        {u"app"_s, meeting.app},
        {u"status"_s, u"recording"_s},
    };
    addUser(metadata, meeting);
    addContext(metadata, context, true);
    return metadata;
}

QJsonObject MeetingMetadata::finished(const MeetingRecord &meeting, const QDateTime &endTime, bool hasSummary,
                                   const std::optional<MeetingContext> &context)
{
    QJsonObject metadata{
        {u"id"_s, meeting.id},
        {u"title"_s, QFileInfo(meeting.folderPath).fileName()},
        {u"startTime"_s, isoDate(meeting.startTime)},
        {u"endTime"_s, isoDate(endTime)},
        {u"duration"_s, double(meeting.startTime.msecsTo(endTime)) / 1000.0},
        {u"app"_s, meeting.app},
        {u"hasSummary"_s, hasSummary},
    };
    addUser(metadata, meeting);
    addContext(metadata, context, false);
    return metadata;
}

QByteArray MeetingMetadata::toBytes(const QJsonObject &metadata)
{
    return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> MeetingMetadata::read(const QString &folderPath)
{
    const std::optional<QString> text = MeetingFolder::readText(QDir(folderPath).filePath(MeetingFolder::metadataFile));
    if (!text)
        return std::nullopt;
    // Text that is not valid JSON gives a null document, which fails the object check just as an
    // array does.
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<MeetingContext> MeetingMetadata::contextOf(const QJsonObject &metadata)
{
    // A key whose value is missing or is not a string reads as nothing.
    const auto text = [&metadata](QLatin1StringView key) -> std::optional<QString> {
        const QJsonValue value = metadata.value(key);
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    MeetingContext context;
    context.taskId = text("task_id"_L1);
    context.recordingSubtaskId = text("recording_subtask_id"_L1);
    context.meetingUrl = text("meeting_url"_L1);
    for (const QJsonValue &participant : metadata.value("participants"_L1).toArray())
        if (participant.isString())
            context.participants.append(participant.toString());
    // An object with none of the four fields gives nothing, not an empty context.
    if (!context.taskId && !context.recordingSubtaskId && !context.meetingUrl && context.participants.isEmpty())
        return std::nullopt;
    // Only a meeting the backend knew was given any of these.
    context.hasMeeting = true;
    return context;
}

QString MeetingMetadata::isoDate(const QDateTime &date)
{
    // Converted to UTC first, so the string ends in Z whatever the date's time zone.
    return date.toUTC().toString(Qt::ISODate);
}
