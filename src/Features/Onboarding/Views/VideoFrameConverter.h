#pragma once

#include <QImage>

class QVideoFrame;

// Turns a decoded video frame into an RGB image on the CPU. Qt's own
// conversion renders through the graphics stack, which on a machine without
// a GPU starts a software renderer's worth of threads for every frame.
class VideoFrameConverter
{
public:
    VideoFrameConverter() = delete;

    // The frame as RGB32; planar and semi-planar 4:2:0 frames are converted
    // here, other formats through Qt. Null when the frame cannot be read.
    static QImage toImage(const QVideoFrame &frame);
};
