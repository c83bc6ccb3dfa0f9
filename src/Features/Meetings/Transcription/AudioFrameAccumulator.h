#pragma once

#include <QAudioBuffer>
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
    static std::optional<QByteArray> convert(const QAudioBuffer &buffer);
    static std::optional<QByteArray> convert(const float *samples, qsizetype frames, int channels);

    // Appends PCM bytes; returns how many of the oldest bytes were dropped to
    // stay within the capacity.
    qsizetype append(const QByteArray &pcm);
    // Frames ready to send: full frames, then the rest when it is 50 ms or
    // more. Less stays for the next buffer.
    QList<QByteArray> takeFrames();
    void clear();

    qsizetype size() const { return m_data.size() - m_head; }
    bool isEmpty() const { return size() == 0; }

private:
    void compact();

    QByteArray m_data;
    qsizetype m_head = 0;
};
