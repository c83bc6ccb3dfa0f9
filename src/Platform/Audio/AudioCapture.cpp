/*
 * Drives one capture session at a time and moves the session thread's callbacks onto this object's
 * thread as queued calls. Every start and stop bumps a session number. Each posted action carries
 * the number it was made with and runs only while that number still matches, so leftovers of a
 * closed stream are dropped. The sound server client is either supplied or fetched from the
 * factory on the first start.
 */
#include "Platform/Audio/AudioCapture.h"

#include "Platform/Audio/SoundServerClientFactory.h"

#include <QMetaObject>

AudioCapture::AudioCapture(AudioCaptureSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

AudioCapture::AudioCapture(AudioCaptureSettings settings, std::shared_ptr<const SoundServerClient> client,
                           QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_client(std::move(client))
{
}

AudioCapture::~AudioCapture()
{
    // The session's thread posts to this object; it ends before the object
    // does. The handler may be gone already, so the tail is dropped.
    closeSession(AudioCaptureSession::Tail::drop);
}

void AudioCapture::start(BlockHandler onBlock)
{
    // Closing the old stream also bumps the number, and the increment below then gives this stream
    // a number that no earlier post carries.
    stop();
    const quint64 session = ++m_sessionNumber;
    if (!m_settings.isValid()) {
        const AudioCaptureError error(AudioCaptureError::Kind::Failed,
                                      QStringLiteral("Audio capture failed: unusable format or source"));
        // Even a bad format is reported through the event loop, so failed is never emitted from
        // inside start itself.
        post(session, [this, error] { Q_EMIT failed(error); });
        return;
    }

    AudioCaptureSession::Callbacks callbacks;
    callbacks.ready = [this, session] {
        post(session, [this] {
            m_running = true;
            Q_EMIT started();
        });
    };
    callbacks.ended = [this, session](const AudioCaptureSession::Failure &failure, bool wasReady) {
        const AudioCaptureError error(failure.kind, failure.description);
        post(session, [this, error, wasReady] { finish(error, wasReady); });
    };
    callbacks.block = std::move(onBlock);

    // The client library is loaded here, not at start: most runs never record.
    if (!m_client)
        m_client = SoundServerClientFactory::shared();
    m_session = m_client->makeCaptureSession(m_settings, std::move(callbacks));
    // A failure on open is still posted rather than emitted, so it reaches the caller the same way
    // as a failure that comes later from the server.
    if (const auto failure = m_session->open()) {
        m_session.reset();
        const AudioCaptureError error(failure->kind, failure->description);
        post(session, [this, error] { Q_EMIT failed(error); });
    }
}

void AudioCapture::stop()
{
    closeSession(AudioCaptureSession::Tail::handOver);
}

void AudioCapture::closeSession(AudioCaptureSession::Tail tail)
{
    // A new number makes whatever the old stream still posted stale.
    ++m_sessionNumber;
    m_running = false;
    if (m_session) {
        m_session->close(tail);
        m_session.reset();
    }
}

void AudioCapture::finish(const AudioCaptureError &error, bool wasRunning)
{
    stop();
    if (wasRunning)
        Q_EMIT interrupted(error);
    else
        Q_EMIT failed(error);
}

void AudioCapture::post(quint64 session, std::function<void()> action)
{
    QMetaObject::invokeMethod(
        this,
        [this, session, action = std::move(action)] {
            // Runs only if no start or stop happened between posting and now.
            if (session == m_sessionNumber)
                action();
        },
        Qt::QueuedConnection);
}
