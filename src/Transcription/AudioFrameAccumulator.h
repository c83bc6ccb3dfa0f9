#pragma once

#include "Platform/Audio/AudioBlock.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Audio on its way to the speech service: float samples become 16-bit
// little-endian PCM, held until a session can take them, then cut into
// frames of 50 to 250 ms. While nothing drains it the accumulator keeps the
// newest 60 s and drops older audio.
class AudioFrameAccumulator
{
public:
    static constexpr qsizetype fullFrameBytes = 8'000;  // 250 ms
    static constexpr qsizetype minimumFrameBytes = 1'600; // 50 ms
    static constexpr qsizetype capacityBytes = 1'920'000; // 60 s

    // Channel 0 of a 32-bit float buffer as PCM bytes; empty for an empty
    // buffer and nothing for a buffer in another sample format. A sample
    // that is not a number becomes silence.
    static std::optional<QByteArray> convert(const AudioBlock &buffer);
    static std::optional<QByteArray> convert(const float *samples, qsizetype frames, int channels);

    // Appends PCM bytes; returns how many of the oldest bytes were dropped to
    // stay within the capacity.
    qsizetype append(const QByteArray &pcm);
    // Frames ready to send: full frames, then the rest when it is 50 ms or
    // more. Less stays for the next buffer.
    QList<QByteArray> takeFrames();
    void clear();

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return size() == 0; }

private:
    void dropOldest(qsizetype bytes);
    void realign();

    // Audio is cut into frames as it arrives, so a drain hands out ready
    // frames instead of copying the whole backlog at once. m_head bytes at
    // the front of the first piece were dropped; until takeFrames cuts the
    // frames again from there, the pieces are not the frames to send.
    QList<QByteArray> m_frames; // full frames
    QByteArray m_tail;          // the frame being filled
    qsizetype m_head = 0;
    qsizetype m_size = 0;
};
