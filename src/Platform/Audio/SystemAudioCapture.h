#pragma once

#include "Platform/Audio/AudioBlock.h"
#include "Platform/Audio/AudioCaptureSession.h"
#include "Platform/Audio/AudioCaptureSettings.h"
#include "Platform/Audio/SoundServerClient.h"
#include "Platform/Audio/SystemAudioCaptureError.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SerialBlockQueue;

// Records what the computer plays: a record stream on the monitor of the
// default output, which the sound server delivers as 32-bit float, 16 kHz,
// mono, so each sample reaches the handler once and nothing of ours
// converts. Buffers reach the handler in order, one at a time, on a thread
// of the capture's own (never the sound server's).
class SystemAudioCapture
{
public:
    using BufferHandler = std::function<void(const AudioBlock &buffer)>;

    // How long a start waits for the sound server to accept the stream.
    static constexpr std::chrono::milliseconds defaultStartTimeout{5000};

    // Records through the process's sound server client, loaded with the first start.
    SystemAudioCapture();
    explicit SystemAudioCapture(std::shared_ptr<const SoundServerClient> client,
                                std::chrono::milliseconds startTimeout = defaultStartTimeout);
    SystemAudioCapture(const SystemAudioCapture &) = delete;
    SystemAudioCapture &operator=(const SystemAudioCapture &) = delete;
    ~SystemAudioCapture();

    // The stream asked of the sound server.
    static AudioCaptureSettings settings();
    // What a failure to open the stream means to the callers of `startCapture`.
    static SystemAudioCaptureError errorFor(const AudioCaptureSession::Failure &failure);

    // Returns once the stream runs, and at once, keeping the first handler,
    // when already capturing. Blocks for the server's answer, the start
    // time-out at most, so keep it off the GUI thread. Throws
    // `SystemAudioCaptureError`; after a throw no buffer comes.
    void startCapture(BufferHandler onAudioBuffer);
    // After this returns no buffer reaches the handler. Does nothing when
    // not capturing.
    void stopCapture();

    bool isCapturing() const noexcept { return m_capturing; }

private:
    // Waits for the stream to be accepted or refused; the failure, if any.
    std::optional<SystemAudioCaptureError> awaitAnswer();
    void closeStream(AudioCaptureSession::Tail tail);

    std::shared_ptr<const SoundServerClient> m_client;
    const std::chrono::milliseconds m_startTimeout;
    std::unique_ptr<SerialBlockQueue> m_queue;
    std::unique_ptr<AudioCaptureSession> m_session;
    bool m_capturing = false;

    // The stream's answer to a start, set on the sound server's thread.
    std::mutex m_answerMutex;
    std::condition_variable m_answered;
    bool m_ready = false;
    std::optional<AudioCaptureSession::Failure> m_failure;
};
