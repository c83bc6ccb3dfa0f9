#pragma once

#include "Platform/Audio/AudioBlock.h"

#include <QString>

#include <functional>
#include <memory>

// A streaming speech-to-text client: one session at a time, fed with
// 16 kHz mono 32-bit float audio. Every operation returns at once; the
// text actions are called on the main thread.
class Transcriber
{
public:
    using TextAction = std::function<void(const QString &text)>;

    virtual ~Transcriber() = default;

    // Starts a session. `onTranscript` gets each finished turn; `onInterim`
    // (optional) the turn in progress, and the empty text just before each
    // finished turn. With `enableProactiveAgent` the finished text also
    // feeds the backend's proactive agent. Failures of the service are
    // handled inside and never reported here.
    virtual void startStreaming(TextAction onTranscript, TextAction onInterim,
                                bool enableDiarization, bool enableProactiveAgent) = 0;

    // Queues one buffer of audio (float samples, 16 kHz, channel 0 used).
    virtual void sendAudioBuffer(const AudioBlock &buffer) = 0;

    // Ends the session: the service is asked for the turn in progress, and
    // turns still held back reach the actions first.
    virtual void stopStreaming() = 0;

    // Calls `done` on the main thread once every turn of the stopped session
    // has reached the actions. One that cannot tell never calls it; callers
    // bound their wait.
    virtual void whenStopped(std::function<void()> done) { Q_UNUSED(done) }
};

// How a screen gets a fresh transcriber for each dictation.
using TranscriberFactory = std::function<std::unique_ptr<Transcriber>()>;
