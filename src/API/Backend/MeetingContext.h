#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// What the backend said the meeting in progress belongs to: the task it is
// part of and the sub-task its recording completes. One meeting keeps the
// context its start was given, whatever the backend says later.
struct MeetingContext
{
    bool hasMeeting = false;
    std::optional<QString> taskId;
    std::optional<QString> recordingSubtaskId;
    std::optional<QString> meetingTitle;
    QStringList participants;
    std::optional<QString> calendarEventId;
    std::optional<QString> meetingUrl;
    // Kept as the backend wrote it; never read as a date.
    std::optional<QString> scheduledTime;

    bool namesRecordingTask() const { return taskId && recordingSubtaskId; }

    // Throws DecodingError naming the failing key.
    static MeetingContext fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const MeetingContext &other) const = default;
};
