#pragma once

#include "Platform/VideoDecoding/VideoPicture.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

// How a decoded frame is turned into the picture that is shown: scaled to
// cover `size` (device pixels), centred, cropping what overflows, with a
// vertical gradient laid over it from the top row to the bottom one. The
// decoder hands out the part of the frame that is shown (a VideoPicture);
// VideoPicturePainter turns it into RGB at `size` as it paints.
struct VideoPictureFormat
{
    QSize size;
    QColor overlayTop = Qt::transparent;
    QColor overlayBottom = Qt::transparent;

    bool operator==(const VideoPictureFormat &) const = default;
};

// One decoded frame, its time from the start of the file and how long it
// stays on screen.
struct DecodedVideoFrame
{
    std::chrono::microseconds time{0};
    std::chrono::microseconds duration{0};
    // The first frame of a pass that followed the file's end.
    bool startsAgain = false;
};

// Decodes one video file, frame after frame and without end (after the last
// frame comes the first one again), straight into the pictures that are
// shown (see VideoPictureFormat). Used from one thread at a time; any thread will do.
//
// Everything here is inline, so that a decoder made in a loaded module
// needs nothing of the program's.
class VideoDecoder
{
public:
    virtual ~VideoDecoder() = default;

    // False for the stand-in where the system's decoders cannot be used.
    virtual bool isAvailable() const = 0;
    // Opens `path`; false (see errorString()) when it holds no video this
    // decoder can play.
    virtual bool open(const QString &path) = 0;
    // Decodes the next frame into `into` (its memory reused when it already
    // has the size). Nothing when the frame cannot be decoded.
    virtual std::optional<DecodedVideoFrame> decodeNext(const VideoPictureFormat &format, VideoPicture &into) = 0;
    virtual QString errorString() const = 0;
};
