#pragma once

#include "Features/Meetings/Recording/MeetingAudioSource.h"
#include "Platform/Audio/AudioCapture.h"

// The default input at the transcriber's format (16 kHz mono float), asked
// of the sound server so nothing converts per buffer. A stream that does
// not open is logged; the meeting goes on without transcriber audio.
class MicrophoneAudioSource final : public MeetingAudioSource
{
public:
    MicrophoneAudioSource();

    void startCapture(BufferSink sink) override;
    void stopCapture() override;

private:
    AudioCapture m_capture;
};
