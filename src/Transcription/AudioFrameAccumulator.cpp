/*
 * Turns float audio into 16-bit mono PCM and buffers it as fixed-size frames. append fills m_tail
 * and moves it into m_frames each time it reaches fullFrameBytes. Past capacityBytes it drops the
 * oldest bytes by advancing m_head instead of copying. takeFrames calls realign first when m_head
 * is nonzero, which cuts the kept audio back into frames that start at the new front. It then
 * hands out the full frames, plus the tail when that is long enough.
 */
#include "Transcription/AudioFrameAccumulator.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::optional<QByteArray> AudioFrameAccumulator::convert(const AudioBlock &buffer)
{
    if (!buffer.isValid())
        return std::nullopt;
    return convert(buffer.constData(), buffer.frameCount(), buffer.channelCount());
}

std::optional<QByteArray> AudioFrameAccumulator::convert(const float *samples, qsizetype frames, int channels)
{
    // Zero frames returns an empty array before the pointer is checked, so a null pointer with no
    // frames is not an error.
    if (frames <= 0)
        return QByteArray();
    if (!samples || channels < 1)
        return std::nullopt;
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(pcm.data());
    for (qsizetype i = 0; i < frames; ++i) {
        // Only the first channel of each interleaved frame is read: with 2 channels, samples 0, 2,
        // 4 and so on are taken.
        const float sample = samples[i * channels];
        // For example, 0.5 scales to 16383.5 and truncates to 16383, 1.5 clamps to 32767, and -1.0
        // gives -32767. -32768 is reached only by samples below -1.
        const float scaled = std::isnan(sample) ? 0.0f : std::clamp(sample * 32767.0f, -32768.0f, 32767.0f);
        const auto value = static_cast<qint16>(scaled); // truncates toward zero
        const auto bits = static_cast<quint16>(value);
        // The low byte is written first, so the output is little-endian whatever the host's byte
        // order.
        out[2 * i] = static_cast<unsigned char>(bits & 0xff);
        out[2 * i + 1] = static_cast<unsigned char>(bits >> 8);
    }
    return pcm;
}

qsizetype AudioFrameAccumulator::append(const QByteArray &pcm)
{
    if (pcm.isEmpty())
        return 0;
    qsizetype offset = 0;
    while (offset < pcm.size()) {
        if (m_tail.isEmpty())
            m_tail.reserve(fullFrameBytes);
        // Takes just enough to finish the current frame: a 6,000-byte tail with 5,000 new bytes
        // moves 2,000 now and 3,000 into a fresh tail.
        const qsizetype count = std::min(fullFrameBytes - m_tail.size(), pcm.size() - offset);
        m_tail.append(pcm.constData() + offset, count);
        offset += count;
        if (m_tail.size() == fullFrameBytes)
            m_frames.append(std::exchange(m_tail, QByteArray()));
    }
    m_size += pcm.size();
    const qsizetype excess = m_size - capacityBytes;
    if (excess <= 0)
        return 0;
    // Whole samples only, so the stream stays aligned.
    const qsizetype dropped = excess + (excess % 2);
    dropOldest(dropped);
    return dropped;
}

QList<QByteArray> AudioFrameAccumulator::takeFrames()
{
    if (m_head > 0)
        realign();
    QList<QByteArray> frames = std::exchange(m_frames, QList<QByteArray>());
    m_size = m_tail.size();
    // A tail under minimumFrameBytes stays, and m_size keeps counting it, so the next append can
    // complete it.
    if (m_tail.size() >= minimumFrameBytes) {
        frames.append(std::exchange(m_tail, QByteArray()));
        m_size = 0;
    }
    return frames;
}

void AudioFrameAccumulator::clear()
{
    m_frames.clear();
    m_tail.clear();
    m_head = 0;
    m_size = 0;
}

void AudioFrameAccumulator::dropOldest(qsizetype bytes)
{
    m_size -= bytes;
    m_head += bytes;
    // Whole frames covered by m_head are freed; m_head keeps only the offset into the new first
    // frame.
    while (!m_frames.isEmpty() && m_head >= m_frames.first().size()) {
        m_head -= m_frames.first().size();
        m_frames.removeFirst();
    }
    // With no full frames left, the dropped bytes lie in m_tail, which can be cut at once because
    // no frames follow it.
    if (m_frames.isEmpty() && m_head > 0) {
        m_tail.remove(0, m_head);
        m_head = 0;
    }
}

void AudioFrameAccumulator::realign()
{
    // Only after audio was dropped: the frames start m_head bytes into the
    // first piece, so every frame is cut again, once.
    QList<QByteArray> pieces = std::exchange(m_frames, QList<QByteArray>());
    QByteArray tail = std::exchange(m_tail, QByteArray());
    const qsizetype head = std::exchange(m_head, 0);
    m_size = 0;
    // After the head is cut off, re-appending every piece rebuilds frames of fullFrameBytes that
    // start at the oldest kept byte.
    pieces.first().remove(0, head);
    for (const QByteArray &piece : std::as_const(pieces))
        append(piece);
    append(tail);
}
