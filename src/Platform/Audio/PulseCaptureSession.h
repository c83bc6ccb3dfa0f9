#pragma once

#include "Platform/Audio/AudioCaptureError.h"
#include "Platform/Audio/AudioCaptureSettings.h"

#include <QAudioBuffer>
#include <QByteArray>

#include <functional>
#include <optional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// One record stream on the sound server, served by a thread of its own
// (libpulse's threaded main loop). The callbacks run on that thread, one at
// a time; `AudioCapture` turns them into signals on its owner's thread.
class PulseCaptureSession
{
public:
    struct Callbacks
    {
        // The server accepted the stream; audio follows.
        std::function<void()> ready;
        // The stream or the connection failed; at most once. `wasReady`
        // tells an interruption from a failed start.
        std::function<void(const AudioCaptureError &error, bool wasReady)> ended;
        // One block of `framesPerBlock` frames (the last one at close may be shorter).
        std::function<void(const QAudioBuffer &block)> block;
    };

    PulseCaptureSession(AudioCaptureSettings settings, Callbacks callbacks);
    ~PulseCaptureSession();
    PulseCaptureSession(const PulseCaptureSession &) = delete;
    PulseCaptureSession &operator=(const PulseCaptureSession &) = delete;

    // Connects to the server and asks for the stream; returns at once. An
    // error here means nothing was started.
    std::optional<AudioCaptureError> open();
    // Closes the stream and ends the thread, first handing the frames
    // already received over as a last block when asked to. No callback runs
    // after it returns. Never call it from a callback.
    enum class Tail { handOver, drop };
    void close(Tail tail = Tail::drop);

private:
    static void contextStateChanged(pa_context *context, void *session);
    static void streamStateChanged(pa_stream *stream, void *session);
    static void streamReadable(pa_stream *stream, size_t bytes, void *session);

    void connectStream();
    void readAvailable();
    void appendFrames(const char *data, qsizetype bytes);
    void deliverBlock();
    void fail(int pulseError);
    AudioCaptureError errorFor(int pulseError) const;

    const AudioCaptureSettings m_settings;
    const QAudioFormat m_format;
    const Callbacks m_callbacks;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;

    // Touched on the server thread, or under its lock.
    QByteArray m_block;
    qsizetype m_blockFill = 0;
    qint64 m_framesDelivered = 0;
    bool m_ready = false;
    bool m_ended = false;
};
