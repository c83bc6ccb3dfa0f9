#pragma once

#include "Platform/Audio/AudioBlock.h"

#include <QList>

#include <functional>
#include <mutex>
#include <vector>

// Mixes the blocks of several streams of one format (the same rate and
// channel count) into one stream, summed and held within [-1, 1]. Each
// stream arrives on a thread of its own and at its own pace: frames are
// mixed once every stream has them, and a stream that falls further behind
// than `maxLagFrames` (a stalled or failed source) is taken as silence, so
// the mix never waits on it for long.
class AudioBlockMixer
{
public:
    using Output = std::function<void(const AudioBlock &block)>;

    // `output` is called with the lock held, from the thread of the push
    // that completed the frames, so mixed blocks come out in order.
    AudioBlockMixer(int streams, int sampleRate, int channelCount, qsizetype maxLagFrames, Output output);

    // Any thread. A block in another format than the mixer's is dropped.
    void push(int stream, const AudioBlock &block);
    // Mixes out what is held, the missing frames taken as silence.
    void flush();

private:
    qsizetype heldFrames(int stream) const { return m_held[size_t(stream)].size() / m_channelCount; }
    // Mixes the first `frames` frames held; a stream holding fewer lends
    // what it has.
    void emitFrames(qsizetype frames);

    const int m_sampleRate;
    const int m_channelCount;
    const qsizetype m_maxLagFrames;
    const Output m_output;
    std::mutex m_mutex;
    std::vector<QList<float>> m_held;
};
