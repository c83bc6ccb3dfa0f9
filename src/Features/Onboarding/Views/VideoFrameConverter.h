#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <vector>

class QVideoFrame;

// Turns the shown part of a decoded video frame into an RGB image of the
// size it is shown at, with a vertical gradient laid over it, in one pass on
// the CPU. Qt's own conversion renders through the graphics stack, which on
// a machine without a GPU starts a software renderer's worth of threads for
// every frame; and converting only what is shown, at the shown size, leaves
// the painter a plain copy.
class VideoFrameConverter
{
public:
    struct Gradient
    {
        QColor top = Qt::transparent;
        QColor bottom = Qt::transparent;
    };

    // Converts the part `source` of `frame` (in frame pixels) scaled to
    // `size` into `into`, as RGB32, reusing its memory when it already has
    // that size. Enlarged rows repeat their source row, gradient included,
    // so the gradient steps with the source rows (a fraction of a percent
    // each at the video's sizes). Planar and semi-planar 4:2:0 frames are
    // converted here, other formats through Qt. False when the frame cannot
    // be read.
    bool convert(const QVideoFrame &frame, const QRect &source, const QSize &size, const Gradient &gradient,
                 QImage &into);

private:
    std::vector<int> m_columns; // source column of each output column
    std::vector<QRgb> m_row;    // one converted source row
    std::vector<int> m_ys;      // the pixels one row needs, laid out for conversion
    std::vector<int> m_us;
    std::vector<int> m_vs;
};
