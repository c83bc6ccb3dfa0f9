/*
 * Keeps the recording flag and the transcribed text, and emits a change signal only when a value
 * actually changes. Starting only clears the text and logs, so this base recorder stays idle.
 */
#include "Utilities/Audio/ChatAudioRecorder.h"

#include "Foundation/Logging/Logger.h"

ChatAudioRecorder::ChatAudioRecorder(QObject *parent)
    : QObject(parent)
{
}

void ChatAudioRecorder::startRecording()
{
    if (m_isRecording)
        return;
    // Clearing first drops any text left over from an earlier dictation.
    setTranscribedText(QString());
    KLOG_WARNING(Audio, QStringLiteral("Voice input is not available in this version"));
}

QString ChatAudioRecorder::stopRecording()
{
    if (!m_isRecording)
        return {};
    // Copied out before the flag is reset.
    const QString text = m_transcribedText;
    setRecording(false);
    return text;
}

void ChatAudioRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}

void ChatAudioRecorder::setTranscribedText(const QString &text)
{
    if (m_transcribedText == text)
        return;
    m_transcribedText = text;
    Q_EMIT transcribedTextChanged();
}
