#pragma once

#include "Recording/MeetingAudioSource.h"

#include <functional>
#include <memory>

class QObject;
class SystemAudioCaptureError;

// The audio a meeting's transcriber hears: what the computer plays, or,
// when that cannot be recorded, the microphone. Every start tries the
// system audio first, on a thread of its own, as reaching the sound server
// may take seconds; the fallback and the error handler run on the thread
// that owns the input, which needs an event loop.
class MeetingAudioInput final : public MeetingAudioSource
{
public:
    using SourceFactory = std::function<std::unique_ptr<MeetingAudioSource>()>;
    struct Devices
    {
        // Its `startCapture` throws when the output cannot be recorded; it
        // is started and stopped on other threads than the owner's.
        SourceFactory systemAudio;
        SourceFactory microphone;

        // System audio and the default input through the sound server.
        static Devices desktop();
    };
    // Hears each failure of the system audio before the microphone starts.
    using CaptureErrorHandler = std::function<void(const SystemAudioCaptureError &error)>;

    MeetingAudioInput(Devices devices, CaptureErrorHandler onCaptureError);
    ~MeetingAudioInput() override;

    // Returns at once; the system audio or the microphone follows.
    void startCapture(BufferSink sink) override;
    // Also while the system audio is still starting: the sink is not called
    // after it returns, and the microphone does not start.
    void stopCapture() override;

private:
    struct SystemAudioRun;
    struct LaterDeleter
    {
        void operator()(QObject *object) const;
    };

    void systemAudioAnswered(std::shared_ptr<SystemAudioRun> run);
    void startMicrophone(BufferSink sink);

    const Devices m_devices;
    const CaptureErrorHandler m_onCaptureError;
    std::shared_ptr<SystemAudioRun> m_systemAudio;
    // Tells the owner's thread that the system audio answered.
    std::unique_ptr<QObject, LaterDeleter> m_starting;
    std::unique_ptr<MeetingAudioSource> m_microphone;
};
