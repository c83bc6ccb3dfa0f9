#include "Features/Meetings/Recording/MeetingRecorder.h"

#include "Foundation/Logging/Logger.h"

MeetingRecorder &MeetingRecorder::shared()
{
    static MeetingRecorder instance;
    return instance;
}

MeetingRecorder::MeetingRecorder(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<bool> MeetingRecorder::startRecording(QString meetingTitle)
{
    if (m_isRecording || m_isStopping) {
        KLOG_WARNING(Meeting, QStringLiteral("Meeting recording already running, start refused"));
        co_return false;
    }
    m_meetingTitle = meetingTitle;
    KLOG_INFO(Meeting, QStringLiteral("Meeting started (this build captures no meeting audio)"));
    KLOG_DEBUG(Meeting, QStringLiteral("Meeting title: ") + meetingTitle);
    setRecording(true);
    co_return true;
}

QCoro::Task<> MeetingRecorder::stopRecording()
{
    if (!m_isRecording || m_isStopping)
        co_return;
    m_isStopping = true;
    KLOG_INFO(Meeting, QStringLiteral("Meeting ended (nothing was captured)"));
    m_meetingTitle.clear();
    m_isStopping = false;
    setRecording(false);
}

void MeetingRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}
