/*
 * Runs the shared meeting session: a start marks the meeting as recording and, when an audio
 * source is set, streams its buffers to a lazily made transcriber. Each transcription run gets a
 * new session number that its callbacks carry, so turns arriving after a stop, or from an earlier
 * run, are dropped. Final turns are appended to the full transcript and shown as the live one.
 * Setters emit change signals only when a value differs.
 */
#include "Features/Meetings/Recording/MeetingRecorder.h"

#include "Features/Meetings/Recording/MeetingAudioSource.h"
#include "Features/Meetings/Recording/TranscriptOverlay.h"
#include "Features/Meetings/Transcription/BackendTranscriber.h"
#include "Foundation/Logging/Logger.h"

#include <QPointer>

using namespace Qt::StringLiterals;

MeetingRecorder &MeetingRecorder::shared()
{
    static MeetingRecorder instance;
    return instance;
}

MeetingRecorder::MeetingRecorder(QObject *parent)
    : QObject(parent)
    , m_makeTranscriber(BackendTranscriber::factory())
{
}

MeetingRecorder::~MeetingRecorder()
{
    // Capture runs only while transcribing, so only then is there anything to stop.
    if (m_audioSource && m_isTranscribing)
        m_audioSource->stopCapture();
}

QCoro::Task<bool> MeetingRecorder::startRecording(QString meetingTitle)
{
    if (m_isStopping) {
        KLOG_WARNING(Audio, u"Previous recording is still stopping, please wait"_s);
        co_return false;
    }
    if (m_isRecording) {
        KLOG_WARNING(Audio, u"Already recording a meeting"_s);
        co_return false;
    }
    m_meetingTitle = meetingTitle;
    // Without an audio source the meeting is still marked recording, but nothing is transcribed
    // and no overlay is shown.
    if (m_audioSource)
        startTranscription();
    else
        KLOG_INFO(Meeting, u"Meeting started (this build captures no meeting audio)"_s);
    KLOG_DEBUG(Meeting, u"Meeting title: "_s + meetingTitle);
    setRecording(true);
    if (m_isTranscribing && m_overlay)
        m_overlay->showOverlay();
    co_return true;
}

QCoro::Task<> MeetingRecorder::stopRecording()
{
    if (!m_isRecording)
        co_return;
    if (m_isStopping) {
        KLOG_WARNING(Audio, u"Already stopping recording"_s);
        co_return;
    }
    m_isStopping = true;
    // The transcript goes to the meeting's saved files once the recorder
    // keeps them; until then only its size is reported.
    KLOG_INFO(Audio, u"Stopping recording with transcript of "_s + QString::number(m_fullTranscript.size())
                         + u" characters"_s);
    const bool wasTranscribing = m_isTranscribing;
    m_isTranscribing = false;
    // The session is bumped and flags cleared before capture stops, so a turn delivered during the
    // stop is ignored.
    ++m_session; // late turns of this meeting change nothing any more
    setRecording(false);
    if (wasTranscribing && m_overlay)
        m_overlay->hideOverlay();
    m_meetingTitle.clear();
    setRealtimeTranscript(QString());
    setFullTranscript(QString());
    if (wasTranscribing) {
        if (m_audioSource)
            m_audioSource->stopCapture();
        if (m_transcriber)
            m_transcriber->stopStreaming();
        KLOG_INFO(Audio, u"🛑 Transcription services stopped"_s);
    } else {
        KLOG_INFO(Meeting, u"Meeting ended (nothing was captured)"_s);
    }
    m_isStopping = false;
}

void MeetingRecorder::startTranscription()
{
    // The transcriber is made once and reused by later meetings; with no factory, transcription is
    // skipped and m_isTranscribing stays false.
    if (!m_transcriber && m_makeTranscriber) {
        m_transcriber = m_makeTranscriber();
        KLOG_INFO(Audio, u"Using backend transcription"_s);
    }
    if (!m_transcriber)
        return;
    const quint64 session = ++m_session;
    const QPointer<MeetingRecorder> self(this);
    m_transcriber->startStreaming(
        [self, session](const QString &text) {
            if (self)
                self->onFinalTranscript(session, text);
        },
        [self, session](const QString &text) {
            if (self)
                self->onInterimTranscript(session, text);
        },
        true, true);
    // Called only with an audio source set, which startRecording checks first.
    Transcriber *transcriber = m_transcriber.get();
    // The capture may call from its own thread; the transcriber queues.
    m_audioSource->startCapture([transcriber](const QAudioBuffer &buffer) { transcriber->sendAudioBuffer(buffer); });
    m_isTranscribing = true;
}

void MeetingRecorder::onFinalTranscript(quint64 session, const QString &text)
{
    // A stale session or a stopped meeting drops the turn.
    if (session != m_session || !m_isRecording)
        return;
    KLOG_DEBUG(Audio, u"🎙️ Final turn: "_s + QString::number(text.size()) + u" chars"_s);
    if (text.isEmpty())
        return;
    // Turns are joined with one space: "hello" then "world" gives "hello world".
    setFullTranscript(m_fullTranscript.isEmpty() ? text : m_fullTranscript + u' ' + text);
    setRealtimeTranscript(text);
}

void MeetingRecorder::onInterimTranscript(quint64 session, const QString &text)
{
    if (session != m_session || !m_isRecording)
        return;
    setRealtimeTranscript(text);
}

void MeetingRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}

void MeetingRecorder::setRealtimeTranscript(const QString &text)
{
    if (m_realtimeTranscript == text)
        return;
    m_realtimeTranscript = text;
    Q_EMIT realtimeTranscriptChanged();
}

void MeetingRecorder::setFullTranscript(const QString &text)
{
    if (m_fullTranscript == text)
        return;
    m_fullTranscript = text;
    Q_EMIT fullTranscriptChanged();
}
