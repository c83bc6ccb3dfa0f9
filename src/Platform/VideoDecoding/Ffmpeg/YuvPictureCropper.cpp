/*
 * Works out which centred part of a frame covers a shown size, then copies that part's luma and
 * only the chroma samples it touches into a VideoPicture. Semi-planar chroma is split into
 * separate U and V planes, so the painter reads one layout whatever the decoder produced.
 */
#include "Platform/VideoDecoding/Ffmpeg/YuvPictureCropper.h"

#include <algorithm>
#include <cstring>

// The larger of the two ratios makes the part fill both directions, cropping the other. For a
// 1920x1080 frame shown at 800x800, the scale is 0.7407, the part is 1080x1080, and its left is
// 420. It is rounded outwards and then clipped to the frame.
QRect YuvPictureCropper::coveringPart(const QSize &frame, const QSize &shown)
{
    if (frame.isEmpty() || shown.isEmpty())
        return QRect(QPoint(0, 0), frame);
    const double scale = std::max(double(shown.width()) / frame.width(), double(shown.height()) / frame.height());
    const QSizeF part(shown.width() / scale, shown.height() / scale);
    return QRectF((frame.width() - part.width()) / 2, (frame.height() - part.height()) / 2, part.width(),
                  part.height())
        .toAlignedRect()
        .intersected(QRect(QPoint(0, 0), frame));
}

bool YuvPictureCropper::copy(const YuvPlanes &frame, const QRect &requested, VideoPicture &into)
{
    // A rect reaching past the frame is clipped; when nothing is left, `into` is not touched.
    const QRect source = requested.intersected(QRect(QPoint(0, 0), frame.size));
    if (source.isEmpty())
        return false;
    const int width = source.width();
    const int height = source.height();
    // The chroma samples the part's pixels use: half columns and rows,
    // rounded out.
    const int chromaLeft = source.left() / 2;
    const int chromaTop = source.top() / 2;
    // For example, a part starting at column 3 with width 4 ends at column 6, which needs chroma
    // columns 1 to 3: a width of 3, with chromaLeft 1 because column 3 shares its sample with
    // column 2.
    const int chromaWidth = source.right() / 2 - chromaLeft + 1;
    const int chromaHeight = source.bottom() / 2 - chromaTop + 1;
    into.size = source.size();
    into.chromaWidth = chromaWidth;
    into.chromaLeft = source.left() % 2;
    into.chromaTop = source.top() % 2;
    // The vectors keep their capacity, so frames of the same part size cost no new allocation.
    into.y.resize(size_t(width) * size_t(height));
    into.u.resize(size_t(chromaWidth) * size_t(chromaHeight));
    into.v.resize(into.u.size());

    for (int row = 0; row < height; ++row)
        std::memcpy(into.y.data() + size_t(row) * size_t(width),
                    frame.y + qsizetype(source.top() + row) * frame.yStride + source.left(), size_t(width));
    const int step = frame.chromaStep;
    for (int row = 0; row < chromaHeight; ++row) {
        // `step` is the byte distance between samples of one plane in a row, so semi-planar
        // offsets land on the U or V byte of each pair.
        const qsizetype at = qsizetype(chromaTop + row) * frame.uvStride + qsizetype(chromaLeft) * step;
        uchar *u = into.u.data() + size_t(row) * size_t(chromaWidth);
        uchar *v = into.v.data() + size_t(row) * size_t(chromaWidth);
        // Planar rows are contiguous and copied whole; interleaved ones are picked sample by
        // sample below.
        if (step == 1) {
            std::memcpy(u, frame.u + at, size_t(chromaWidth));
            std::memcpy(v, frame.v + at, size_t(chromaWidth));
            continue;
        }
        for (int i = 0; i < chromaWidth; ++i) {
            u[i] = frame.u[at + qsizetype(i) * step];
            v[i] = frame.v[at + qsizetype(i) * step];
        }
    }
    return true;
}
