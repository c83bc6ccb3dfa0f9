#pragma once

#include "Recording/MeetingAudioSource.h"
#include "Platform/Audio/AudioCapture.h"

#include <chrono>
#include <functional>
#include <optional>

// The default input at the transcriber's format (16 kHz mono float), asked
// of the sound server so nothing converts per buffer. A stream that does
// not open is logged; the meeting goes on without transcriber audio. The
// microphone's level goes to the log with the first buffer and then every
// 3 s at most, a number only.
class MicrophoneAudioSource final : public MeetingAudioSource
{
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    static constexpr std::chrono::seconds levelLogInterval{3};

    // `clock` paces the level lines; the steady clock when empty.
    explicit MicrophoneAudioSource(Clock clock = {});

    void startCapture(BufferSink sink) override;
    void stopCapture() override;

    // The stream asked of the sound server.
    static AudioCaptureSettings settings();
    // The mean magnitude of the first channel's samples; 0 for no frames.
    static double meanLevel(const AudioBlock &block);

private:
    // On the capture thread.
    void logLevel(const AudioBlock &block);

    const Clock m_clock;
    // Touched on the capture thread only, once capture runs.
    std::optional<std::chrono::milliseconds> m_lastLevelLog;
    // Last, so its stream is closed before what its blocks touch is gone.
    AudioCapture m_capture;
};
