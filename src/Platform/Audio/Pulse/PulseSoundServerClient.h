#pragma once

#include "Platform/Audio/SoundServerClient.h"

// The sound server client over libpulse: record streams on a thread of
// their own, and the source questions asked on a main loop of the caller's.
class PulseSoundServerClient final : public SoundServerClient
{
public:
    std::unique_ptr<AudioCaptureSession> makeCaptureSession(AudioCaptureSettings settings,
                                                            AudioCaptureSession::Callbacks callbacks) const override;
    bool hasInputSource(std::chrono::milliseconds timeout) const override;
    bool hasOutputMonitor(std::chrono::milliseconds timeout) const override;
};
