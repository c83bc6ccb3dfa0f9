#pragma once

#include "Platform/Audio/AudioCaptureSession.h"
#include "Platform/Audio/AudioCaptureSettings.h"

#include <chrono>
#include <memory>

// What the program asks of the sound server: record streams, and whether
// there is an input to record from. The client library lives in a module of
// its own (see `SoundServerClientFactory`); this interface is inline.
class SoundServerClient
{
public:
    SoundServerClient() = default;
    virtual ~SoundServerClient() = default;
    SoundServerClient(const SoundServerClient &) = delete;
    SoundServerClient &operator=(const SoundServerClient &) = delete;

    // A stream not yet opened.
    virtual std::unique_ptr<AudioCaptureSession> makeCaptureSession(AudioCaptureSettings settings,
                                                                    AudioCaptureSession::Callbacks callbacks) const = 0;
    // Whether the server has a source that is not the monitor of an output,
    // asked without opening a stream. Blocks for one round trip, `timeout`
    // at most; no server, or no answer in time, counts as no input.
    virtual bool hasInputSource(std::chrono::milliseconds timeout) const = 0;
    // Whether the server has the monitor of an output, so that what the
    // computer plays can be recorded; asked and answered as above.
    virtual bool hasOutputMonitor(std::chrono::milliseconds timeout) const = 0;
};
