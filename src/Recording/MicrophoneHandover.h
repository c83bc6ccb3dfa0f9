#pragma once

#include <QPointer>

class ContinuousRecorder;
class MeetingRecorder;

// Where the meeting recorder and the always-on microphone recorder meet: a
// meeting's start pauses the continuous recording, its end resumes it, and
// the continuous recorder asks here whether a meeting records. Neither
// recorder knows the other; whoever owns both (the activity tracking's
// coordinator) joins them through one of these.
class MicrophoneHandover
{
public:
    MicrophoneHandover() = default;
    MicrophoneHandover(MeetingRecorder *meeting, ContinuousRecorder *continuous);

    void setMeetingRecorder(MeetingRecorder *meeting);
    void setContinuousRecorder(ContinuousRecorder *continuous);

    // False without a meeting recorder.
    bool isMeetingRecording() const;
    // A meeting begins: the continuous recording, or a start under way, ends
    // at once and waits for the meeting's end.
    void meetingStarts();
    // The meeting ended: the continuous recording starts again where the
    // meeting stopped it, unless it was stopped meanwhile.
    void meetingEnded();

private:
    // Either recorder may go first at quit.
    QPointer<MeetingRecorder> m_meeting;
    QPointer<ContinuousRecorder> m_continuous;
};
