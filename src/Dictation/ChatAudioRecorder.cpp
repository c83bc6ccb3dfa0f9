/*
 * Runs one dictation at a time: startRecording makes a transcriber and opens an AudioCapture whose
 * audio blocks go straight to it, and the capture's started, failed and interrupted signals drive
 * the recording flag. The transcriber's callbacks carry the number of the dictation they were made
 * for, so text from an earlier one is dropped. Finished turns collect in m_completedTranscripts
 * and the turn in progress sits in m_currentInterimTranscript; both feed transcribedText, cut by
 * bounded. stopRecording closes input and transcriber, then a one-shot timer keeps taking late
 * turns for a while before cleanupAfterTranscription clears the text.
 */
#include "Dictation/ChatAudioRecorder.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Platform/Audio/AudioCapture.h"

#include <QPointer>

namespace {

// The same settings serve every dictation; the log line in startRecording reads its rate and
// channel count back from here.
AudioCaptureSettings dictationInput()
{
    AudioCaptureSettings settings;
    settings.source = AudioCaptureSettings::defaultInput;
    settings.sampleRate = 16000;
    settings.channelCount = 1;
    settings.framesPerBlock = 4096;
    settings.streamName = QStringLiteral("Dictation");
    return settings;
}

// The text cut to the dictation's bound, never between the halves of a
// surrogate pair.
QString bounded(QString text)
{
    qsizetype length = ChatAudioRecorder::maxTranscribedLength;
    if (text.size() <= length)
        return text;
    // With the bound at 20,000, a high surrogate at index 19,999 lowers the cut to 19,999, so the
    // text ends before the pair instead of on its first half.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    text.truncate(length);
    return text;
}

} // namespace

ChatAudioRecorder::ChatAudioRecorder(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // An empty factory in Services falls back to the event loop's timers; the one timer made here
    // is reused by every dictation.
    const OneShotTimerFactory makeTimer = m_services.makeTimer ? m_services.makeTimer : QtOneShotTimer::factory();
    m_finalTranscriptionTimer = makeTimer();
}

ChatAudioRecorder::~ChatAudioRecorder()
{
    // The timer's callbacks capture a raw this, so cancelling first keeps them from running once
    // this object is gone.
    m_finalTranscriptionTimer->cancel();
    closeInputAndTranscriber();
}

void ChatAudioRecorder::startRecording()
{
    if (m_isRecording)
        return;
    // isStarting holds while an AudioCapture exists but has not reported started, so a second
    // press during opening does not open a second input.
    if (isStarting()) {
        KLOG_DEBUG(Audio, QStringLiteral("Dictation is already starting"));
        return;
    }
    if (!isAvailable()) {
        KLOG_WARNING(Audio, QStringLiteral("Voice input needs a speech-to-text service"));
        return;
    }

    // A wait from an earlier dictation ends here.
    m_finalTranscriptionTimer->cancel();
    // Text and flags left from an earlier dictation's wait are cleared, m_transcriptFull included,
    // so the new dictation gets the whole bound again.
    m_currentInterimTranscript.clear();
    m_completedTranscripts.clear();
    m_transcriptFull = false;
    m_isWaitingForFinalTranscription = false;
    setTranscribedText(QString());

    m_transcriber = m_services.makeTranscriber();
    if (!m_transcriber) {
        KLOG_ERROR(Audio, QStringLiteral("No speech-to-text client for dictation"));
        return;
    }
    // Each dictation gets a new number. The callbacks capture it with a QPointer, so a callback
    // after destruction does nothing, and one from an earlier transcriber fails the number check
    // in onInterim and onTranscript.
    const quint64 dictation = ++m_dictation;
    const QPointer<ChatAudioRecorder> self(this);
    m_transcriber->startStreaming(
        [self, dictation](const QString &text) {
            if (self)
                self->onTranscript(dictation, text);
        },
        [self, dictation](const QString &text) {
            if (self)
                self->onInterim(dictation, text);
        },
        false, true);

    const AudioCaptureSettings settings = dictationInput();
    KLOG_INFO(Audio, QStringLiteral("🎙️ Dictation records the system's default input at %1 Hz, %2 channel")
                         .arg(settings.sampleRate)
                         .arg(settings.channelCount));
    // The capture is parented to this object, but closeInputAndTranscriber is what ends it,
    // through deleteLater, and nulls the pointer.
    m_audioInput = new AudioCapture(settings, this);
    connect(m_audioInput, &AudioCapture::started, this, &ChatAudioRecorder::onInputStarted);
    connect(m_audioInput, &AudioCapture::failed, this, &ChatAudioRecorder::onInputFailed);
    connect(m_audioInput, &AudioCapture::interrupted, this, &ChatAudioRecorder::onInputInterrupted);
    // The input stops before the transcriber goes, so this pointer never dangles.
    Transcriber *transcriber = m_transcriber.get();
    m_audioInput->start([transcriber](const AudioBlock &block) { transcriber->sendAudioBuffer(block); });
}

QString ChatAudioRecorder::stopRecording()
{
    if (!m_isRecording)
        return {};
    closeInputAndTranscriber();
    m_isWaitingForFinalTranscription = true;
    setRecording(false);
    // The text is read after closing and includes the turn in progress. It stays published during
    // the wait that follows, and the timer's cleanup clears it later.
    const QString result = m_transcribedText;
    // A finished turn that arrives during this wait makes onTranscript call start again with the
    // shorter waitAfterLateTurn.
    m_finalTranscriptionTimer->start(waitAfterStop, [this] { cleanupAfterTranscription(); });
    return result;
}

void ChatAudioRecorder::onInputStarted()
{
    KLOG_INFO(Audio, QStringLiteral("🎙️ Dictation started"));
    // m_isRecording turns true only here, once the input has really opened; until then isStarting
    // reports true.
    setRecording(true);
}

void ChatAudioRecorder::onInputFailed(const AudioCaptureError &error)
{
    QString notice;
    if (error.isNoDevice()) {
        notice = noMicrophoneNotice;
        KLOG_ERROR(Audio, notice);
        KLOG_INFO(Audio, error.description());
    } else if (error.isAccessRefused()) {
        notice = permissionDeniedNotice;
        KLOG_ERROR(Audio, QStringLiteral("Microphone permission denied"));
        KLOG_INFO(Audio, error.description());
    } else {
        notice = failedNotice;
        KLOG_ERROR(Audio, QStringLiteral("Failed to start audio engine: ") + error.description());
    }
    // Nothing of the failed start stays behind, so the next one begins afresh.
    closeInputAndTranscriber();
    Q_EMIT inputFailed(notice);
}

void ChatAudioRecorder::onInputInterrupted(const AudioCaptureError &error)
{
    KLOG_ERROR(Audio, QStringLiteral("Dictation input ended: ") + error.description());
    // The interrupted dictation ends like a user's stop and keeps its text for the wait; the
    // returned text is unused. Before started came, stopRecording returns early and nothing closes
    // here.
    stopRecording();
}

void ChatAudioRecorder::onInterim(quint64 dictation, const QString &text)
{
    // Empty updates are dropped, so a blank interim cannot wipe the turn on screen.
    if (dictation != m_dictation || text.isEmpty())
        return;
    m_currentInterimTranscript = bounded(text);
    // Once full, the interim is still stored but no longer shown; the field keeps the finished
    // turns.
    if (m_transcriptFull)
        return;
    // The join is bounded again because finished turns plus the interim can pass the limit.
    // Example: "hello there" and "how are" show as "hello there how are".
    setTranscribedText(bounded(m_completedTranscripts.isEmpty() ? m_currentInterimTranscript
                                                                : m_completedTranscripts + u' ' + m_currentInterimTranscript));
}

void ChatAudioRecorder::onTranscript(quint64 dictation, const QString &text)
{
    if (dictation != m_dictation || text.isEmpty())
        return;
    // A finished turn replaces the interim version of itself, so the interim is cleared before the
    // turn is added.
    m_currentInterimTranscript.clear();
    if (!m_transcriptFull) {
        const QString completed = m_completedTranscripts.isEmpty() ? text : m_completedTranscripts + u' ' + text;
        m_completedTranscripts = bounded(completed);
        // A shorter result means the bound cut the text. Later turns still clear the interim and
        // republish, but add nothing.
        if (m_completedTranscripts.size() < completed.size()) {
            m_transcriptFull = true;
            KLOG_WARNING(Audio, QStringLiteral("⚠️ Dictation reached %1 characters; further turns are dropped")
                                    .arg(maxTranscribedLength));
        }
    }
    setTranscribedText(m_completedTranscripts);
    if (m_isWaitingForFinalTranscription && !m_isRecording)
        m_finalTranscriptionTimer->start(waitAfterLateTurn, [this] { cleanupAfterTranscription(); });
}

void ChatAudioRecorder::cleanupAfterTranscription()
{
    // When a new dictation is recording, its text is left alone.
    if (m_isRecording)
        return;
    m_currentInterimTranscript.clear();
    m_completedTranscripts.clear();
    m_transcriptFull = false;
    m_isWaitingForFinalTranscription = false;
    m_finalTranscriptionTimer->cancel();
    setTranscribedText(QString());
}

void ChatAudioRecorder::closeInputAndTranscriber()
{
    if (m_audioInput) {
        // Once disconnected, any signal the capture still sends during or after stop reaches no
        // slot of this object.
        m_audioInput->disconnect(this);
        m_audioInput->stop();
        // It may be inside one of its own signals.
        m_audioInput->deleteLater();
        m_audioInput = nullptr;
    }
    if (m_transcriber) {
        // The input is closed before the transcriber is dropped, so the raw transcriber pointer in
        // startRecording's block callback stays valid while blocks may still come.
        m_transcriber->stopStreaming();
        m_transcriber.reset();
    }
}

void ChatAudioRecorder::setRecording(bool recording)
{
    // Signals go out only on a real change, which keeps bindings from updating needlessly.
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
