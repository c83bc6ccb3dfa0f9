#pragma once

#include "Features/Meetings/Recording/MeetingAudioSource.h"

#include <functional>
#include <memory>

class SystemAudioCaptureError;

// The audio a meeting's transcriber hears: what the computer plays, or,
// when that cannot be recorded, the microphone. Every start tries the
// system audio first.
class MeetingAudioInput final : public MeetingAudioSource
{
public:
    using SourceFactory = std::function<std::unique_ptr<MeetingAudioSource>()>;
    struct Devices
    {
        // Its `startCapture` throws when the output cannot be recorded.
        SourceFactory systemAudio;
        SourceFactory microphone;

        // System audio and the default input through the sound server.
        static Devices desktop();
    };
    // Hears each failure of the system audio before the microphone starts.
    using CaptureErrorHandler = std::function<void(const SystemAudioCaptureError &error)>;

    MeetingAudioInput(Devices devices, CaptureErrorHandler onCaptureError);
    ~MeetingAudioInput() override;

    void startCapture(BufferSink sink) override;
    void stopCapture() override;

private:
    void startMicrophone(BufferSink sink);

    const Devices m_devices;
    const CaptureErrorHandler m_onCaptureError;
    std::unique_ptr<MeetingAudioSource> m_systemAudio;
    std::unique_ptr<MeetingAudioSource> m_microphone;
};
