#pragma once

#include "Platform/Audio/AudioBlock.h"
#include "Platform/Audio/AudioCaptureError.h"
#include "Platform/Audio/AudioCaptureSession.h"
#include "Platform/Audio/AudioCaptureSettings.h"
#include "Platform/Audio/SoundServerClient.h"

#include <QObject>

#include <functional>
#include <memory>

// The program's audio input: one record stream on a source of the sound
// server (PulseAudio, or PipeWire's PulseAudio service), delivered in
// blocks of float samples in the format the settings ask for. The stream is
// served by a thread of its own; nothing here blocks the caller's thread
// beyond closing the stream.
class AudioCapture : public QObject
{
    Q_OBJECT

public:
    // Gets each block on the capture thread; it must return quickly.
    using BlockHandler = std::function<void(const AudioBlock &block)>;

    // Records through the process's sound server client, loaded with the first start.
    explicit AudioCapture(AudioCaptureSettings settings, QObject *parent = nullptr);
    AudioCapture(AudioCaptureSettings settings, std::shared_ptr<const SoundServerClient> client,
                 QObject *parent = nullptr);
    ~AudioCapture() override;

    const AudioCaptureSettings &settings() const noexcept { return m_settings; }

    // Opens the stream, in place of one still open, and returns at once;
    // `started` or `failed` follows from the event loop.
    void start(BlockHandler onBlock);
    // Closes the stream. The frames already received go to the handler as a
    // last, shorter block; after the return no block and no signal of this
    // stream follows.
    void stop();

    // A stream is opening or open.
    bool isActive() const noexcept { return bool(m_session); }
    // The server accepted the stream and audio flows.
    bool isRunning() const noexcept { return m_running; }

Q_SIGNALS:
    void started();
    // The stream did not open; it is closed. No input device, no sound
    // server or a refusal by the server come as `AccessRefused`.
    void failed(const AudioCaptureError &error);
    // The open stream ended on its own (device gone, server quit); it is closed.
    void interrupted(const AudioCaptureError &error);

private:
    void closeSession(AudioCaptureSession::Tail tail);
    void finish(const AudioCaptureError &error, bool wasRunning);
    // Runs `action` from the event loop, unless stream `session` is gone by then.
    void post(quint64 session, std::function<void()> action);

    const AudioCaptureSettings m_settings;
    std::shared_ptr<const SoundServerClient> m_client;
    std::unique_ptr<AudioCaptureSession> m_session;
    quint64 m_sessionNumber = 0;
    bool m_running = false;
};
