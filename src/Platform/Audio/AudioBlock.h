#pragma once

#include <QList>
#include <QtGlobal>

#include <utility>

// One block of captured sound: 32-bit float samples, interleaved, at a rate
// and channel count. Copies share the samples, so a block crosses threads
// without copying them. Inline, as the sound server module makes them.
class AudioBlock
{
public:
    AudioBlock() = default;
    AudioBlock(QList<float> samples, int sampleRate, int channelCount, qint64 startMicroseconds = 0)
        : m_samples(std::move(samples))
        , m_sampleRate(sampleRate)
        , m_channelCount(channelCount)
        , m_startMicroseconds(startMicroseconds)
    {
    }

    // A block says at which rate and on how many channels its samples are.
    bool isValid() const { return m_sampleRate > 0 && m_channelCount > 0; }

    int sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channelCount; }
    // Whole frames only: a trailing partial frame is not counted.
    qsizetype frameCount() const { return isValid() ? m_samples.size() / m_channelCount : 0; }
    qsizetype sampleCount() const { return frameCount() * m_channelCount; }
    const float *constData() const { return m_samples.constData(); }
    const QList<float> &samples() const { return m_samples; }
    // Where the block starts in its stream.
    qint64 startTime() const { return m_startMicroseconds; }

private:
    QList<float> m_samples;
    int m_sampleRate = 0;
    int m_channelCount = 0;
    qint64 m_startMicroseconds = 0;
};
