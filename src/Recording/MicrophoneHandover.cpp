/*
 * Forwards the meeting recorder's start and end to the continuous recorder and answers whether a
 * meeting is recording. Both links are QPointers that may be unset or become null; each method
 * then does nothing, or answers false.
 */
#include "Recording/MicrophoneHandover.h"

#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingRecorder.h"
#include "Foundation/Logging/Logger.h"

using namespace Qt::StringLiterals;

MicrophoneHandover::MicrophoneHandover(MeetingRecorder *meeting, ContinuousRecorder *continuous)
    : m_meeting(meeting)
    , m_continuous(continuous)
{
}

void MicrophoneHandover::setMeetingRecorder(MeetingRecorder *meeting)
{
    m_meeting = meeting;
}

void MicrophoneHandover::setContinuousRecorder(ContinuousRecorder *continuous)
{
    m_continuous = continuous;
}

bool MicrophoneHandover::isMeetingRecording() const
{
    return m_meeting && m_meeting->isRecording();
}

void MicrophoneHandover::meetingStarts()
{
    if (!m_continuous)
        return;
    // Its last chunk goes out in the background: the meeting does not wait for it.
    if (m_continuous->isRecording())
        KLOG_INFO(Audio, u"Stopping continuous recording to start meeting recording"_s);
    // Called even when not recording, so a continuous start still under way is also held back.
    m_continuous->pauseForMeeting();
}

void MicrophoneHandover::meetingEnded()
{
    if (m_continuous)
        m_continuous->resumeAfterMeeting();
}
