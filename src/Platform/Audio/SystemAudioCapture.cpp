/*
 * Starts a stream with the settings below and waits on a condition variable for the ready or ended
 * callback, which run on the sound server's thread. Blocks go from that thread into a
 * SerialBlockQueue, whose own thread calls the handler. A failed start closes the session and the
 * queue, dropping what came, before it throws. A stop closes the session with the tail handed
 * over, then finishes the queue, so blocks already queued still reach the handler.
 */
#include "Platform/Audio/SystemAudioCapture.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/Audio/SerialBlockQueue.h"
#include "Platform/Audio/SoundServerClientFactory.h"

using namespace Qt::StringLiterals;

SystemAudioCapture::SystemAudioCapture()
    : SystemAudioCapture(nullptr)
{
}

SystemAudioCapture::SystemAudioCapture(std::shared_ptr<const SoundServerClient> client,
                                       std::chrono::milliseconds startTimeout)
    : m_client(std::move(client))
    , m_startTimeout(startTimeout)
{
}

SystemAudioCapture::~SystemAudioCapture()
{
    stopCapture();
}

AudioCaptureSettings SystemAudioCapture::settings()
{
    AudioCaptureSettings settings;
    settings.source = AudioCaptureSettings::defaultOutputMonitor;
    settings.sampleRate = 16000;
    settings.channelCount = 1;
    // 100 ms: the transcriber sends small frames, and waits for none.
    settings.framesPerBlock = 1600;
    settings.streamName = u"Meeting system audio"_s;
    return settings;
}

SystemAudioCaptureError SystemAudioCapture::errorFor(const AudioCaptureSession::Failure &failure)
{
    using Reason = AudioCaptureSession::Failure::Reason;
    using Code = SystemAudioCaptureError::Code;
    switch (failure.reason) {
    case Reason::noServer:
        return SystemAudioCaptureError(Code::audioComponentUnavailable);
    case Reason::noSuchSource:
        return SystemAudioCaptureError(Code::deviceUnavailable);
    case Reason::formatRefused:
        return SystemAudioCaptureError(Code::converter);
    case Reason::accessRefused:
        return SystemAudioCaptureError(Code::noPermission);
    case Reason::other:
        break;
    }
    return SystemAudioCaptureError(Code::unableToStart, failure.serverCode);
}

void SystemAudioCapture::startCapture(BufferHandler onAudioBuffer)
{
    if (m_capturing)
        return;
    {
        // Reset under the lock so an answer left from an earlier start cannot end this wait.
        const std::lock_guard lock(m_answerMutex);
        m_ready = false;
        m_failure.reset();
    }
    // Made before the callbacks so the block callback can hold its raw pointer; closeStream closes
    // the session before the queue goes, so that pointer is never used after the queue is freed.
    m_queue = std::make_unique<SerialBlockQueue>(std::move(onAudioBuffer));

    AudioCaptureSession::Callbacks callbacks;
    callbacks.ready = [this] {
        {
            const std::lock_guard lock(m_answerMutex);
            m_ready = true;
        }
        m_answered.notify_all();
    };
    callbacks.ended = [this](const AudioCaptureSession::Failure &failure, bool wasReady) {
        // After ready the start has already returned and nobody waits for the answer, so a failure
        // is only logged.
        if (wasReady) {
            // The output went away or the server quit: no more audio until the next start.
            KLOG_ERROR(Audio, u"❌ System audio capture ended: "_s + failure.description);
            return;
        }
        {
            const std::lock_guard lock(m_answerMutex);
            m_failure = failure;
        }
        m_answered.notify_all();
    };
    callbacks.block = [queue = m_queue.get()](const AudioBlock &block) { queue->push(block); };

    // The client library is loaded here, not at start: most runs never record.
    if (!m_client)
        m_client = SoundServerClientFactory::shared();
    m_session = m_client->makeCaptureSession(settings(), std::move(callbacks));
    std::optional<SystemAudioCaptureError> error;
    // A failure from open means nothing started and maps straight to an error; otherwise the start
    // waits for the server's answer.
    if (const auto failure = m_session->open())
        error = errorFor(*failure);
    else
        error = awaitAnswer();
    if (error) {
        // Dropped rather than handed over, since after a throw no buffer may reach the handler.
        closeStream(AudioCaptureSession::Tail::drop);
        throw *error;
    }
    m_capturing = true;
    KLOG_INFO(Audio, u"✅ System audio capture started (output monitor)"_s);
}

std::optional<SystemAudioCaptureError> SystemAudioCapture::awaitAnswer()
{
    std::unique_lock lock(m_answerMutex);
    // With the default 5000 ms, a server silent for five seconds gives unableToStart with status
    // 0.
    if (!m_answered.wait_for(lock, m_startTimeout, [this] { return m_ready || m_failure; }))
        // No code of the server's: it never answered.
        return SystemAudioCaptureError(SystemAudioCaptureError::Code::unableToStart);
    if (m_ready)
        return std::nullopt;
    return errorFor(*m_failure);
}

void SystemAudioCapture::stopCapture()
{
    if (!m_capturing)
        return;
    // What the server already handed us still goes to the handler.
    closeStream(AudioCaptureSession::Tail::handOver);
    m_capturing = false;
    KLOG_INFO(Audio, u"🛑 System audio capture stopped"_s);
}

void SystemAudioCapture::closeStream(AudioCaptureSession::Tail tail)
{
    // The session goes first: once it is closed no callback runs, so nothing pushes into the queue
    // while it finishes.
    if (m_session) {
        m_session->close(tail);
        m_session.reset();
    }
    if (m_queue) {
        m_queue->finish();
        m_queue.reset();
    }
}
