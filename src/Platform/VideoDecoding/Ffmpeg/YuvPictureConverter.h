#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <vector>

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

// Turns the shown part of a decoded video frame into an RGB image with a
// vertical gradient laid over it, in one pass on the CPU. The image has no
// more pixels than that part of the frame: where it is shown larger, the
// painter enlarges it as it paints (VideoPicturePainter), so each shown
// source pixel is converted once and the full-size picture is written only
// where it is shown.
class YuvPictureConverter
{
public:
    struct Gradient
    {
        QColor top = Qt::transparent;
        QColor bottom = Qt::transparent;
    };

    // The part of a frame of `frame` that covers `shown`, scaled with its
    // aspect ratio kept and centred.
    static QRect coveringPart(const QSize &frame, const QSize &shown);

    // Converts the part `source` of `frame` (in frame pixels), to be shown at
    // `size`, into `into` as RGB32, reusing its memory when it already has
    // the size: the part's own size where it is shown larger, `size` where
    // smaller (only the shown pixels), each direction on its own. Each row
    // takes the gradient at its middle, so it steps with the rows (a
    // fraction of a percent each at the video's sizes). False when nothing
    // is asked for.
    bool convert(const YuvPlanes &frame, const QRect &source, const QSize &size, const Gradient &gradient,
                 QImage &into);

private:
    std::vector<int> m_columns; // source column of each output column, when shrinking
    std::vector<uchar> m_ys;    // the pixels one row needs, laid out for conversion
    std::vector<uchar> m_us;
    std::vector<uchar> m_vs;
};
