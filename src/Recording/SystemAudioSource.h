#pragma once

#include "Recording/MeetingAudioSource.h"
#include "Platform/Audio/SystemAudioCapture.h"

// What the computer plays, as the recorder's audio: `startCapture` throws
// `SystemAudioCaptureError` when the output cannot be recorded.
class SystemAudioSource final : public MeetingAudioSource
{
public:
    void startCapture(BufferSink sink) override { m_capture.startCapture(std::move(sink)); }
    void stopCapture() override { m_capture.stopCapture(); }

private:
    SystemAudioCapture m_capture;
};
