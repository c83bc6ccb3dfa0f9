#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the backend said the meeting belongs to: the task it is part of and
// the sub-task its recording completes.
struct MeetingContext
{
    std::optional<QString> taskId;
    std::optional<QString> recordingSubtaskId;
    std::optional<QString> meetingUrl;
    QStringList participants;

    bool namesRecordingTask() const { return taskId && recordingSubtaskId; }
};
