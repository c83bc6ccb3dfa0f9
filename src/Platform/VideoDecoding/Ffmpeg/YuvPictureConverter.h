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

// Turns the shown part of a decoded video frame into an RGB image of the
// size it is shown at, with a vertical gradient laid over it, in one pass on
// the CPU. Each source pixel that is shown is converted once, then repeated
// (nearest neighbour) to fill the output: converting at the source's size
// costs a fraction of converting at the shown one, and leaves the painter a
// plain copy.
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

    // Converts the part `source` of `frame` (in frame pixels) scaled to
    // `size` into `into`, as RGB32, reusing its memory when it already has
    // that size. Enlarged rows repeat their source row, gradient included,
    // so the gradient steps with the source rows (a fraction of a percent
    // each at the video's sizes). False when nothing is asked for.
    bool convert(const YuvPlanes &frame, const QRect &source, const QSize &size, const Gradient &gradient,
                 QImage &into);

private:
    std::vector<int> m_columns;   // source column of each output column
    std::vector<int> m_offsets;   // the same, from the shown part's left edge
    std::vector<QRgb> m_row;      // one converted source row
    std::vector<QRgb> m_shownRow; // one finished output row
    std::vector<uchar> m_ys;      // the pixels one row needs, laid out for conversion
    std::vector<uchar> m_us;
    std::vector<uchar> m_vs;
};
