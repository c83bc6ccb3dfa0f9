#pragma once

#include <QColor>
#include <QSize>
#include <QtGlobal>

#include <vector>

// The shown part of one decoded frame: its 4:2:0 planes at the frame's own
// pixels, with the vertical gradient to lay over it from its top row to its
// bottom one. It becomes RGB only as it is painted, enlarged to the shown
// size (VideoPicturePainter): each of its pixels is converted once, and no
// full-size picture is filled in between.
//
// Inline, so that a decoder made in a loaded module needs nothing of the
// program's.
struct VideoPicture
{
    // In frame pixels; empty: no picture yet.
    QSize size;
    // `size.width()` bytes a row.
    std::vector<uchar> y;
    // One sample for two pixels each way, `chromaWidth` bytes a row.
    std::vector<uchar> u;
    std::vector<uchar> v;
    int chromaWidth = 0;
    // 1 where the part starts on an odd column (row) of the frame: its
    // first pixel then shares its chroma sample with the pixel left of
    // (above) the part.
    int chromaLeft = 0;
    int chromaTop = 0;
    QColor overlayTop = Qt::transparent;
    QColor overlayBottom = Qt::transparent;

    bool isNull() const { return size.isEmpty(); }
    bool operator==(const VideoPicture &) const = default;
};
