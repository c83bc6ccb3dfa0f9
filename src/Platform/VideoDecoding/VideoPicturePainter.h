#pragma once

#include "Platform/VideoDecoding/VideoPicture.h"
#include "Platform/VideoDecoding/YuvRowConverter.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

class QPainter;

// Paints a decoded video picture enlarged over the rectangle it is shown in,
// each of its pixels repeated (nearest neighbour), with its gradient. Each
// picture row is turned into RGB once, in the cache, enlarged and written
// straight into the image the painter draws on (a window's backing store):
// one pass over the shown pixels, with no full-size picture to fill first
// and copy after.
class VideoPicturePainter
{
public:
    // Fills `target` (in the painter's coordinates) with `picture`.
    void draw(QPainter &painter, const QRect &target, const VideoPicture &picture);

    // `picture` enlarged to `size`, as draw() shows it.
    QImage enlarged(const VideoPicture &picture, const QSize &size);

    // The picture's row or column shown at position `at` of `shown`, for a
    // picture `count` pixels long.
    static int sourceIndex(int at, int shown, int count);

private:
    // Writes the part `area` of `picture` enlarged over `shown`, both in the
    // pixels of the image at `bits` (`area` inside it and inside `shown`).
    void fill(const VideoPicture &picture, const QRect &shown, uchar *bits, qsizetype stride, const QRect &area);
    bool drawIntoDevice(QPainter &painter, const QRect &target, const VideoPicture &picture);

    YuvRowConverter m_converter;
    std::vector<int> m_columns;     // picture column of each shown column
    std::vector<QRgb> m_pictureRow; // one picture row in RGB
    std::vector<QRgb> m_row;        // the same row enlarged
    int m_columnsPictureWidth = -1;
    int m_columnsShownWidth = -1;
};
