#pragma once

#include "Platform/VideoDecoding/VideoPicture.h"

#include <QRect>
#include <QSize>
#include <QtGlobal>

// The planes of one decoded 4:2:0 frame: planar (U and V apart) or
// semi-planar (U and V interleaved in one plane, `chromaStep` 2).
struct YuvPlanes
{
    const uchar *y = nullptr;
    const uchar *u = nullptr;
    const uchar *v = nullptr;
    int yStride = 0;
    int uvStride = 0;
    int chromaStep = 1;
    QSize size;
};

// Copies the shown part of a decoded frame, at the frame's own pixels, into
// the picture that is painted; the painter turns it into RGB as it enlarges
// it. The copy is a small share of the full-size picture, and each source
// pixel is then converted once, however large it is shown.
class YuvPictureCropper
{
public:
    // The part of a frame of `frame` that covers `shown`, scaled with its
    // aspect ratio kept and centred.
    static QRect coveringPart(const QSize &frame, const QSize &shown);

    // Copies the part `source` of `frame` (in frame pixels) into `into`,
    // its chroma planar whatever the frame's layout, reusing its memory.
    // False when nothing is asked for.
    static bool copy(const YuvPlanes &frame, const QRect &source, VideoPicture &into);
};
