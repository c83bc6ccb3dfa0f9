/*
 * Buffers each stream's interleaved samples under one mutex and mixes as many frames as the lag
 * rule allows. push appends a block and computes how many frames are ready. emitFrames sums the
 * first frames of every buffer, removes them, clamps the result and hands it to the output. flush
 * drains whatever is left.
 */
#include "Recording/AudioBlockMixer.h"

#include <algorithm>

// At least one stream buffer exists, even when streams is zero or negative.
AudioBlockMixer::AudioBlockMixer(int streams, int sampleRate, int channelCount, qsizetype maxLagFrames, Output output)
    : m_sampleRate(sampleRate)
    , m_channelCount(channelCount)
    , m_maxLagFrames(maxLagFrames)
    , m_output(std::move(output))
    , m_held(size_t(std::max(streams, 1)))
{
}

void AudioBlockMixer::push(int stream, const AudioBlock &block)
{
    // Stream indexes outside the buffers, empty blocks and blocks in another format are dropped
    // before the lock is taken.
    if (stream < 0 || size_t(stream) >= m_held.size() || block.sampleRate() != m_sampleRate
        || block.channelCount() != m_channelCount || block.frameCount() == 0)
        return;
    const std::lock_guard lock(m_mutex);
    QList<float> &held = m_held[size_t(stream)];
    held.append(block.samples().first(block.sampleCount()));

    qsizetype common = heldFrames(0);
    qsizetype most = common;
    for (int other = 1; other < int(m_held.size()); ++other) {
        common = std::min(common, heldFrames(other));
        most = std::max(most, heldFrames(other));
    }
    // What every stream has, then what a stream holds beyond the lag the
    // others are allowed.
    const qsizetype ready = std::max(common, most - m_maxLagFrames);
    if (ready > 0)
        emitFrames(ready);
}

void AudioBlockMixer::flush()
{
    const std::lock_guard lock(m_mutex);
    qsizetype most = 0;
    for (int stream = 0; stream < int(m_held.size()); ++stream)
        most = std::max(most, heldFrames(stream));
    if (most > 0)
        emitFrames(most);
}

void AudioBlockMixer::emitFrames(qsizetype frames)
{
    const qsizetype samples = frames * m_channelCount;
    QList<float> mixed(samples, 0.0f);
    for (QList<float> &held : m_held) {
        const qsizetype lent = std::min(samples, held.size());
        for (qsizetype i = 0; i < lent; ++i)
            mixed[i] += held.at(i);
        held.remove(0, lent);
    }
    for (float &sample : mixed)
        sample = std::clamp(sample, -1.0f, 1.0f);
    m_output(AudioBlock(std::move(mixed), m_sampleRate, m_channelCount));
}
