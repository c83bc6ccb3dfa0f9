#pragma once

#include <QString>

#include <functional>

// What the meeting detector needs of a recorder: whether one records or
// starts, a start and a stop it does not wait for, and word of every start
// and end.
class RecordingControl
{
public:
    virtual ~RecordingControl() = default;

    virtual bool isRecording() const = 0;
    // A start was asked for and has not ended yet.
    virtual bool isStarting() const = 0;
    virtual void startRecording(const QString &meetingTitle) = 0;
    virtual void stopRecording() = 0;
    // `ended` runs each time a recording ends, whoever ended it, and when a
    // start asked here fails.
    virtual void setRecordingEndedHandler(std::function<void()> ended) = 0;
    // `started` runs each time a recording starts, whoever started it.
    virtual void setRecordingStartedHandler(std::function<void()> started) = 0;
};
