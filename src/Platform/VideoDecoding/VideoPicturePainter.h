#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

class QPainter;

// Paints a decoded video picture enlarged over the rectangle it is shown in,
// each of its pixels repeated (nearest neighbour). The decoder converts no
// more pixels than the frame has; the enlarging happens here, as the picture
// is painted, written straight into the image the painter draws on (a
// window's backing store): one pass over the shown pixels, with no
// full-size picture to fill first and copy after.
class VideoPicturePainter
{
public:
    // Fills `target` (in the painter's coordinates) with `picture`.
    void draw(QPainter &painter, const QRect &target, const QImage &picture);

    // `picture` enlarged to `size`, as draw() shows it.
    QImage enlarged(const QImage &picture, const QSize &size);

    // The picture's row or column shown at position `at` of `shown`, for a
    // picture `count` pixels long.
    static int sourceIndex(int at, int shown, int count);

private:
    // Writes the part `area` of `picture` enlarged over `shown`, both in the
    // pixels of the image at `bits` (`area` inside it and inside `shown`).
    void fill(const QImage &picture, const QRect &shown, uchar *bits, qsizetype stride, const QRect &area);
    bool drawIntoDevice(QPainter &painter, const QRect &target, const QImage &picture);

    std::vector<int> m_columns; // picture column of each shown column
    std::vector<QRgb> m_row;    // one enlarged row, kept in the cache
    int m_columnsPictureWidth = -1;
    int m_columnsShownWidth = -1;
};
