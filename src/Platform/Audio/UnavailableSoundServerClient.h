#pragma once

#include "Platform/Audio/SoundServerClient.h"

// Stands in where the sound server's client library cannot be loaded: it
// answers as when no sound server runs, no input, no output and streams that find no
// device.
class UnavailableSoundServerClient final : public SoundServerClient
{
public:
    std::unique_ptr<AudioCaptureSession> makeCaptureSession(AudioCaptureSettings settings,
                                                            AudioCaptureSession::Callbacks callbacks) const override;
    bool hasInputSource(std::chrono::milliseconds timeout) const override;
    bool hasOutputMonitor(std::chrono::milliseconds timeout) const override;
};
