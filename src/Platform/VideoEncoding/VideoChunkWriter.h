#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

// Writes one MP4 file of H.264 video (High profile, 2,000,000 bit/s, a key
// frame at least every 30 frames, no B-frames), one picture per second: a
// frame's presentation time is its index in seconds. Used from one thread at
// a time; any thread will do, never the GUI thread (encoding and disk writes).
//
// Everything here is inline, so that a writer made in a loaded module needs
// nothing of the program's.
class VideoChunkWriter
{
public:
    static constexpr qint64 bitRate = 2'000'000;
    static constexpr int keyFrameInterval = 30;

    virtual ~VideoChunkWriter() = default;

    // False for the stand-in where the system's encoder cannot be used.
    virtual bool isAvailable() const = 0;
    // Creates `path`, which must not exist yet, readable by the user only,
    // and writes the file's header. The frame size is `width` × `height`
    // rounded down to even numbers. False (see errorString()) on failure.
    virtual bool open(const QString &path, int width, int height) = 0;
    // Encodes `image` (any format; scaled when its size differs) at
    // `frameIndex` seconds. Indexes must grow.
    virtual bool appendFrame(const QImage &image, qint64 frameIndex) = 0;
    // Drains the encoder and writes the trailer, exactly once; the writer is
    // closed afterwards either way. False when nothing could be finished.
    virtual bool finish() = 0;
    virtual QString errorString() const = 0;
};
