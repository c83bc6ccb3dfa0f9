/*
 * Declares the recorder-backed RecordingControl. It keeps a reference to the recorder, which must
 * outlive it, the two handlers, and the signal connection that calls them. Copying is deleted
 * because the connection's lambda and the start callback capture `this`.
 */
#pragma once

#include "Recording/RecordingControl.h"

#include <QMetaObject>

class MeetingRecorder;

// The detector's hold on the program's meeting recorder.
class MeetingRecorderControl final : public RecordingControl
{
public:
    explicit MeetingRecorderControl(MeetingRecorder &recorder);
    ~MeetingRecorderControl() override;
    MeetingRecorderControl(const MeetingRecorderControl &) = delete;
    MeetingRecorderControl &operator=(const MeetingRecorderControl &) = delete;

    bool isRecording() const override;
    bool isStarting() const override;
    void startRecording(const QString &meetingTitle) override;
    void stopRecording() override;
    void setRecordingEndedHandler(std::function<void()> ended) override;
    void setRecordingStartedHandler(std::function<void()> started) override;

private:
    MeetingRecorder &m_recorder;
    std::function<void()> m_ended;
    std::function<void()> m_started;
    QMetaObject::Connection m_watch;
};
