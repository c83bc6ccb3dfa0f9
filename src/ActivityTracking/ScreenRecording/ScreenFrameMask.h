#pragma once

#include <QImage>
#include <QList>
#include <QRect>

// What the privacy filters take out of one screen frame: the rectangles of
// blocked apps' windows, or the whole frame while a blocked address shows.
struct ScreenFrameMask
{
    bool wholeFrame = false;
    // In the frame's own coordinates.
    QList<QRect> areas;

    // What either mask takes out.
    ScreenFrameMask unitedWith(const ScreenFrameMask &other) const;

    // Paints the masked parts of `frame` black, in its own pixels.
    void paintOver(QImage &frame) const;
};
