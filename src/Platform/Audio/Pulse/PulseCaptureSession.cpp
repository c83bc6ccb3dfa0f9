/*
 * Runs one PulseAudio record stream on a threaded main loop. Open connects a context; when that
 * context becomes ready, the stream is created and connected, and its read callback copies samples
 * into fixed-size blocks handed to the block callback. Failures of the context or the stream all
 * go through fail, which reports once. Close takes the loop lock, may flush a partial block, then
 * tears down stream, context and loop in that order. Block storage is reused from a short list
 * once the consumer has let go of its copy.
 */
#include "Platform/Audio/Pulse/PulseCaptureSession.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

// The server sends what it has every tenth of a second, or every block when
// blocks are shorter: what a stop loses stays short, and a recorder wakes
// ten times a second rather than four times per block (twenty times a
// second for a recording, forty for speech).
constexpr int kFragmentsPerSecond = 10;
// Blocks whose storage is kept for reuse: enough for a consumer a few
// blocks behind.
constexpr qsizetype kSpareBlocks = 4;

// These codes mean the server would not let us in; they are reported as AccessRefused.
bool meansRefused(int pulseError)
{
    return pulseError == PA_ERR_ACCESS || pulseError == PA_ERR_AUTHKEY;
}

// These codes mean there is nothing to record from, either no server reached or no such source;
// they are reported as NoDevice.
bool meansNoInput(int pulseError)
{
    return pulseError == PA_ERR_CONNECTIONREFUSED || pulseError == PA_ERR_INVALIDSERVER
        || pulseError == PA_ERR_NOENTITY;
}

// Finer than the kind: connection refused and no entity are both NoDevice, but here they split
// into noServer and noSuchSource.
AudioCaptureSession::Failure::Reason reasonFor(int pulseError)
{
    using Reason = AudioCaptureSession::Failure::Reason;
    switch (pulseError) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
        return Reason::noServer;
    case PA_ERR_NOENTITY:
        return Reason::noSuchSource;
    case PA_ERR_NOTSUPPORTED:
        return Reason::formatRefused;
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
        return Reason::accessRefused;
    default:
        return Reason::other;
    }
}

} // namespace

PulseCaptureSession::PulseCaptureSession(AudioCaptureSettings settings, Callbacks callbacks)
    : m_settings(std::move(settings))
    , m_callbacks(std::move(callbacks))
    , m_block(nextBlockStorage())
{
}

PulseCaptureSession::~PulseCaptureSession()
{
    close(Tail::drop);
}

std::optional<AudioCaptureSession::Failure> PulseCaptureSession::open()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return Failure{AudioCaptureError::Kind::Failed, QStringLiteral("Audio capture failed: no sound thread")};
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Kestrin");
    if (!m_context) {
        close(Tail::drop);
        return Failure{AudioCaptureError::Kind::Failed, QStringLiteral("Audio capture failed: no connection")};
    }
    pa_context_set_state_callback(m_context, &PulseCaptureSession::contextStateChanged, this);
    // The server named by PULSE_SERVER or the desktop's own; none is started for us.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // The error is read before close frees the context.
        Failure failure = failureFor(pa_context_errno(m_context));
        close(Tail::drop);
        return failure;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        close(Tail::drop);
        return Failure{AudioCaptureError::Kind::Failed, QStringLiteral("Audio capture failed: no sound thread")};
    }
    return std::nullopt;
}

void PulseCaptureSession::close(Tail tail)
{
    // Once the loop is gone there is nothing left to close, so a second close, such as the
    // destructor's after a stop, returns at once.
    if (!m_loop)
        return;
    // The loop's callbacks run with this lock held, so holding it here keeps them out while the
    // stream is torn down.
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        // Detaching the callbacks first keeps the disconnect below from reporting termination
        // through fail.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        // What already reached us still goes out, so the last words count.
        if (tail == Tail::handOver && m_ready && !m_ended) {
            readAvailable();
            if (m_blockFill > 0) {
                // The partial block is shrunk to the samples actually filled: 6000 bytes become
                // 1500 floats.
                m_block.resize(m_blockFill / qsizetype(sizeof(float)));
                deliverBlock();
            }
        }
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Stopped only after unlocking, since stopping waits for the loop thread to end.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void PulseCaptureSession::contextStateChanged(pa_context *context, void *session)
{
    auto *self = static_cast<PulseCaptureSession *>(session);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        self->connectStream();
        break;
    case PA_CONTEXT_FAILED:
        self->fail(pa_context_errno(context));
        break;
    case PA_CONTEXT_TERMINATED:
        self->fail(PA_ERR_CONNECTIONTERMINATED);
        break;
    default:
        break;
    }
}

void PulseCaptureSession::connectStream()
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, uint32_t(m_settings.sampleRate), uint8_t(m_settings.channelCount)};
    pa_channel_map channels;
    // When no standard layout exists for the channel count, an extended map is built instead.
    if (!pa_channel_map_init_auto(&channels, format.channels, PA_CHANNEL_MAP_DEFAULT))
        pa_channel_map_init_extend(&channels, format.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(m_context, m_settings.streamName.toUtf8().constData(), &format, &channels);
    if (!m_stream) {
        // The library checks the format before anything goes to the server.
        fail(pa_context_errno(m_context), Failure::Reason::formatRefused);
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulseCaptureSession::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseCaptureSession::streamReadable, this);

    pa_buffer_attr buffering;
    std::memset(&buffering, 0xff, sizeof buffering); // (uint32_t) -1: the server's choice
    // A fragment is a tenth of a second or one block, whichever is shorter, and at least one
    // frame. At 16000 Hz with 4096-frame blocks that is 1600 frames, or 6400 bytes in mono.
    const int fragmentFrames
        = std::max(1, std::min(m_settings.framesPerBlock, m_settings.sampleRate / kFragmentsPerSecond));
    buffering.fragsize = uint32_t(fragmentFrames) * uint32_t(m_settings.channelCount * sizeof(float));
    if (pa_stream_connect_record(m_stream, m_settings.source.toUtf8().constData(), &buffering,
                                 PA_STREAM_ADJUST_LATENCY)
        < 0)
        fail(pa_context_errno(m_context));
}

void PulseCaptureSession::streamStateChanged(pa_stream *stream, void *session)
{
    auto *self = static_cast<PulseCaptureSession *>(session);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (!self->m_ready && !self->m_ended) {
            self->m_ready = true;
            self->m_callbacks.ready();
        }
        break;
    case PA_STREAM_FAILED:
        self->fail(pa_context_errno(self->m_context));
        break;
    case PA_STREAM_TERMINATED:
        // Termination that comes without a close (close detaches this callback first) counts as
        // the stream being killed.
        self->fail(PA_ERR_KILLED);
        break;
    default:
        break;
    }
}

void PulseCaptureSession::streamReadable(pa_stream *, size_t, void *session)
{
    static_cast<PulseCaptureSession *>(session)->readAvailable();
}

void PulseCaptureSession::readAvailable()
{
    while (pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        // A failed peek stops the drain, and the remaining data waits for the next callback.
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // No data with a length is a hole in the recording: silence.
        appendFrames(static_cast<const char *>(data), qsizetype(bytes));
        pa_stream_drop(m_stream);
    }
}

void PulseCaptureSession::appendFrames(const char *data, qsizetype bytes)
{
    const qsizetype blockBytes = m_settings.bytesPerBlock();
    while (bytes > 0) {
        // Fills the current block up to its size. Each full block goes out at once and copying
        // carries on into fresh storage, so one fragment may complete several blocks.
        const qsizetype room = blockBytes - m_blockFill;
        const qsizetype taken = std::min(room, bytes);
        char *target = reinterpret_cast<char *>(m_block.data()) + m_blockFill;
        if (data) {
            std::memcpy(target, data, size_t(taken));
            data += taken;
        } else {
            std::memset(target, 0, size_t(taken)); // 0.0f is all zero bits
        }
        m_blockFill += taken;
        bytes -= taken;
        if (m_blockFill == blockBytes)
            deliverBlock();
    }
}

void PulseCaptureSession::deliverBlock()
{
    // The start time comes from the frames delivered before: after two 4096-frame blocks at 16000
    // Hz, 8192 × 1000000 / 16000 = 512000 µs.
    const qint64 startMicroseconds = m_framesDelivered * 1'000'000 / m_settings.sampleRate;
    // The block is remembered here while the consumer holds its copy, and the oldest is forgotten
    // once four are kept.
    if (m_spareBlocks.size() == kSpareBlocks)
        m_spareBlocks.removeFirst();
    m_spareBlocks.append(m_block);
    const AudioBlock block(std::exchange(m_block, QList<float>()), m_settings.sampleRate, m_settings.channelCount,
                           startMicroseconds);
    m_framesDelivered += block.frameCount();
    m_blockFill = 0;
    m_callbacks.block(block);
    // Fresh storage is taken only after the callback, so the block just handed over, still shared,
    // is never picked for the next one.
    m_block = nextBlockStorage();
}

QList<float> PulseCaptureSession::nextBlockStorage()
{
    const qsizetype samples = m_settings.samplesPerBlock();
    // A spare is reused only when no one else holds it and it has a full block's size; a shortened
    // last block never matches.
    for (qsizetype index = 0; index < m_spareBlocks.size(); ++index) {
        // Held here only: whoever had the block is done with it. The fence
        // pairs with their release of it, so that their last reads come
        // before our writes.
        if (m_spareBlocks.at(index).isDetached() && m_spareBlocks.at(index).size() == samples) {
            std::atomic_thread_fence(std::memory_order_acquire);
            return m_spareBlocks.takeAt(index);
        }
    }
    return QList<float>(samples);
}

void PulseCaptureSession::fail(int pulseError, std::optional<Failure::Reason> reason)
{
    // Only the first failure is reported; later ones, such as the stream failing after the
    // context, are ignored.
    if (m_ended)
        return;
    m_ended = true;
    Failure failure = failureFor(pulseError);
    // A reason given by the caller overrides the one derived from the code, as for a stream the
    // library would not create.
    if (reason)
        failure.reason = *reason;
    m_callbacks.ended(failure, m_ready);
}

AudioCaptureSession::Failure PulseCaptureSession::failureFor(int pulseError) const
{
    const QString text = QString::fromUtf8(pa_strerror(pulseError));
    // Starts as a generic failure, then narrows the kind and the message for refused access or a
    // missing input.
    Failure failure{AudioCaptureError::Kind::Failed, QStringLiteral("Audio capture failed: %1").arg(text),
                    reasonFor(pulseError), pulseError};
    if (meansRefused(pulseError)) {
        failure.kind = AudioCaptureError::Kind::AccessRefused;
        failure.description = QStringLiteral("Audio input \"%1\" refused: %2").arg(m_settings.source, text);
    } else if (meansNoInput(pulseError)) {
        failure.kind = AudioCaptureError::Kind::NoDevice;
        failure.description = QStringLiteral("No audio input \"%1\": %2").arg(m_settings.source, text);
    }
    return failure;
}
