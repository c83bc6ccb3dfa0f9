/*
 * Implements the accumulator as one byte array with a read offset: append adds at the tail, while
 * takeFrames and capacity drops only move the offset forward, and compact reclaims the consumed
 * prefix lazily. The conversions keep no state.
 */
#include "Features/Meetings/Transcription/AudioFrameAccumulator.h"

#include <QAudioFormat>

#include <algorithm>
#include <cmath>

std::optional<QByteArray> AudioFrameAccumulator::convert(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    if (!buffer.isValid() || format.sampleFormat() != QAudioFormat::Float || format.channelCount() < 1)
        return std::nullopt;
    // Reading the data as float is valid only because the check above required the Float sample
    // format.
    return convert(buffer.constData<float>(), buffer.frameCount(), format.channelCount());
}

std::optional<QByteArray> AudioFrameAccumulator::convert(const float *samples, qsizetype frames, int channels)
{
    // Zero frames give empty bytes rather than nullopt, so callers treat them as a success.
    if (frames <= 0)
        return QByteArray();
    if (!samples || channels < 1)
        return std::nullopt;
    // Two bytes per frame; only sample i*channels, channel 0, is read, so other channels are
    // skipped.
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(pcm.data());
    for (qsizetype i = 0; i < frames; ++i) {
        const float sample = samples[i * channels];
        // Example: 0.5 scales to 16383.5 and truncates to 16383; -1.0 gives -32767; 2.0 clamps to
        // 32767.
        const float scaled = std::isnan(sample) ? 0.0f : std::clamp(sample * 32767.0f, -32768.0f, 32767.0f);
        const auto value = static_cast<qint16>(scaled); // truncates toward zero
        // Splitting the unsigned bit pattern, low byte first, gives little-endian bytes even for
        // negative samples.
        const auto bits = static_cast<quint16>(value);
        out[2 * i] = static_cast<unsigned char>(bits & 0xff);
        out[2 * i + 1] = static_cast<unsigned char>(bits >> 8);
    }
    return pcm;
}

qsizetype AudioFrameAccumulator::append(const QByteArray &pcm)
{
    if (pcm.isEmpty())
        return 0;
    compact();
    m_data.append(pcm);
    // Example: 1,920,003 bytes held gives an excess of 3, rounded up to 4 dropped so the count
    // stays even.
    const qsizetype excess = size() - capacityBytes;
    if (excess <= 0)
        return 0;
    // Whole samples only, so the stream stays aligned.
    const qsizetype dropped = excess + (excess % 2);
    m_head += dropped;
    return dropped;
}

QList<QByteArray> AudioFrameAccumulator::takeFrames()
{
    QList<QByteArray> frames;
    frames.reserve(size() / fullFrameBytes + 1);
    // Example: 9,000 bytes yield one 8,000-byte frame and leave 1,000, under 1,600, for later;
    // 10,000 bytes yield 8,000 plus a 2,000-byte tail.
    while (size() >= fullFrameBytes) {
        frames.append(m_data.mid(m_head, fullFrameBytes));
        m_head += fullFrameBytes;
    }
    if (size() >= minimumFrameBytes) {
        frames.append(m_data.mid(m_head));
        // Marks every byte consumed, so the compact below empties the array.
        m_head = m_data.size();
    }
    compact();
    return frames;
}

void AudioFrameAccumulator::clear()
{
    m_data.clear();
    m_head = 0;
}

void AudioFrameAccumulator::compact()
{
    // Moving the kept bytes only once the dead head outweighs them keeps
    // every byte's cost constant however long the backlog.
    if (m_head == 0)
        return;
    if (m_head == m_data.size()) {
        m_data.resize(0);
        m_head = 0;
    } else if (m_head >= size()) {
        m_data.remove(0, m_head);
        m_head = 0;
    }
}
