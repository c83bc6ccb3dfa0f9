#pragma once

class QColor;
class QPainter;
class QRectF;

// The soft shadow of a panel laid over a window, drawn by the layer under the
// panel. A graphics effect cannot give it: Qt paints no effect inside another
// one, and panels hold faded parts of their own.
class SoftShadow
{
public:
    SoftShadow() = delete;

    // Paints, around `panel` (in the painter's coordinates), the blurred shape
    // of a rectangle with `cornerRadius` corners in `color`, spread over
    // about `radius` on every side, without offset.
    static void paint(QPainter &painter, const QRectF &panel, double cornerRadius, int radius, const QColor &color);
};
