#pragma once

#include "Platform/Audio/AudioBlock.h"
#include "Platform/Audio/AudioCaptureError.h"

#include <QString>

#include <functional>
#include <optional>

// One record stream on the sound server, served by a thread of its own. The
// callbacks run on that thread, one at a time; `AudioCapture` turns them
// into signals on its owner's thread. Inline only: the sound server module
// implements it without linking any of the program.
class AudioCaptureSession
{
public:
    // Why the stream did not open or ended; `AudioCapture` makes the error of it.
    struct Failure
    {
        // Finer than `kind`, for callers that answer each case differently.
        enum class Reason {
            // No sound server answered, or its client library is missing.
            noServer,
            // The server has no such source (no default output, no monitor).
            noSuchSource,
            // The server refused the sample format asked.
            formatRefused,
            // The server does not let us record.
            accessRefused,
            other,
        };

        AudioCaptureError::Kind kind = AudioCaptureError::Kind::Failed;
        QString description;
        Reason reason = Reason::other;
        // The sound server library's own error code; 0 where there is none.
        int serverCode = 0;
    };

    struct Callbacks
    {
        // The server accepted the stream; audio follows.
        std::function<void()> ready;
        // The stream or the connection failed; at most once. `wasReady`
        // tells an interruption from a failed start.
        std::function<void(const Failure &failure, bool wasReady)> ended;
        // One block of `framesPerBlock` frames (the last one at close may be shorter).
        std::function<void(const AudioBlock &block)> block;
    };

    enum class Tail { handOver, drop };

    AudioCaptureSession() = default;
    virtual ~AudioCaptureSession() = default;
    AudioCaptureSession(const AudioCaptureSession &) = delete;
    AudioCaptureSession &operator=(const AudioCaptureSession &) = delete;

    // Connects to the server and asks for the stream; returns at once. A
    // failure here means nothing was started.
    virtual std::optional<Failure> open() = 0;
    // Closes the stream and ends the thread, first handing the frames
    // already received over as a last block when asked to. No callback runs
    // after it returns. Never call it from a callback.
    virtual void close(Tail tail) = 0;
};
