#pragma once

#include "Platform/Audio/AudioCaptureSession.h"
#include "Platform/Audio/AudioCaptureSettings.h"

#include <QList>

#include <optional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// One record stream on the sound server, served by libpulse's threaded main
// loop: the callbacks run on that loop's thread.
class PulseCaptureSession final : public AudioCaptureSession
{
public:
    PulseCaptureSession(AudioCaptureSettings settings, Callbacks callbacks);
    ~PulseCaptureSession() override;

    std::optional<Failure> open() override;
    void close(Tail tail) override;

private:
    static void contextStateChanged(pa_context *context, void *session);
    static void streamStateChanged(pa_stream *stream, void *session);
    static void streamReadable(pa_stream *stream, size_t bytes, void *session);

    void connectStream();
    void readAvailable();
    void appendFrames(const char *data, qsizetype bytes);
    void deliverBlock();
    // Storage for the next block: one handed out earlier that nobody holds
    // any more, else new.
    QList<float> nextBlockStorage();
    // `reason` where the step that failed says more than the code does.
    void fail(int pulseError, std::optional<Failure::Reason> reason = std::nullopt);
    Failure failureFor(int pulseError) const;

    const AudioCaptureSettings m_settings;
    const Callbacks m_callbacks;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;

    // Touched on the server thread, or under its lock.
    // The storage of the last few blocks, shared with whoever still holds
    // them: a block of a recording is as big as the allocator's threshold
    // for pages of their own, so a fresh one every block costs a map, zeroed
    // pages and an unmap (a flush on every core) several times a second.
    QList<QList<float>> m_spareBlocks;
    QList<float> m_block;
    qsizetype m_blockFill = 0; // bytes
    qint64 m_framesDelivered = 0;
    bool m_ready = false;
    bool m_ended = false;
};
