#pragma once

#include "Platform/Audio/AudioBlock.h"
#include "Platform/Audio/SystemAudioCaptureError.h"

#include <functional>

// Records what the computer plays, as 32-bit float, 16 kHz, mono buffers
// handed to the handler on a thread of the capture's own. This build does
// not record the output yet: every start fails with `deviceUnavailable`, so
// callers take their microphone path.
class SystemAudioCapture
{
public:
    using BufferHandler = std::function<void(const AudioBlock &buffer)>;

    SystemAudioCapture() = default;
    SystemAudioCapture(const SystemAudioCapture &) = delete;
    SystemAudioCapture &operator=(const SystemAudioCapture &) = delete;
    ~SystemAudioCapture();

    // Starts capturing; returns at once when already capturing. Throws
    // `SystemAudioCaptureError`.
    void startCapture(BufferHandler onAudioBuffer);
    // After this returns no buffer reaches the handler.
    void stopCapture();

    bool isCapturing() const noexcept { return m_capturing; }

private:
    bool m_capturing = false;
};
