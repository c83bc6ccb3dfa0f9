/*
 * Holds the shared continuous recorder's on/off state. Every start is refused with a warning and
 * returns false. A stop logs only when recording and clears the flag, and setRecording emits
 * isRecordingChanged only on a real change.
 */
#include "Features/Meetings/Recording/ContinuousRecorder.h"

#include "Foundation/Logging/Logger.h"

ContinuousRecorder &ContinuousRecorder::shared()
{
    static ContinuousRecorder instance;
    return instance;
}

ContinuousRecorder::ContinuousRecorder(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<bool> ContinuousRecorder::startRecording()
{
    KLOG_WARNING(Audio, QStringLiteral("Continuous recording is not available in this build"));
    co_return false;
}

QCoro::Task<> ContinuousRecorder::stopRecording()
{
    if (m_isRecording)
        KLOG_INFO(Audio, QStringLiteral("Continuous recording stopped"));
    setRecording(false);
    co_return;
}

void ContinuousRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}
