#pragma once

#include "Platform/Audio/AudioBlock.h"

#include <functional>

// Where a meeting's audio comes from: 16 kHz mono 32-bit float buffers,
// delivered to the sink on whatever thread captures them.
class MeetingAudioSource
{
public:
    using BufferSink = std::function<void(const AudioBlock &buffer)>;

    virtual ~MeetingAudioSource() = default;

    virtual void startCapture(BufferSink sink) = 0;
    // After this returns the sink is not called again.
    virtual void stopCapture() = 0;
};
