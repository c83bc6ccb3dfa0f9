/*
 * Draws a small set of named line icons into pixmaps with QPainter instead of loading image files.
 * Each drawer works in a square of side s, with coordinates given as fractions of s, so one shape
 * scales to any size. pixmap() looks up the drawer by name, prepares a transparent pixmap that
 * honours the device pixel ratio and a round-capped pen, and then calls the drawer.
 */
#include "App/Chat/Views/ChatSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

using Drawer = std::function<void(QPainter &, qreal)>;

void drawChevron(QPainter &p, qreal s, bool down)
{
    // With s = 20 pointing down, the ends sit at y 7 and the tip at y 13, making a V; pointing up
    // swaps the two.
    const qreal y0 = down ? 0.35 * s : 0.65 * s;
    const qreal y1 = down ? 0.65 * s : 0.35 * s;
    p.drawPolyline(QPolygonF{{0.2 * s, y0}, {0.5 * s, y1}, {0.8 * s, y0}});
}

void drawChevronLeft(QPainter &p, qreal s)
{
    p.drawPolyline(QPolygonF{{0.62 * s, 0.2 * s}, {0.32 * s, 0.5 * s}, {0.62 * s, 0.8 * s}});
}

void drawPersonPlus(QPainter &p, qreal s)
{
    p.drawEllipse(QRectF(0.18 * s, 0.14 * s, 0.3 * s, 0.3 * s));
    // Qt arc angles are in sixteenths of a degree: 0 to 180 * 16 is the upper half of the ellipse,
    // which forms the shoulders.
    p.drawArc(QRectF(0.06 * s, 0.52 * s, 0.54 * s, 0.6 * s), 0, 180 * 16);
    p.drawLine(QPointF(0.78 * s, 0.3 * s), QPointF(0.78 * s, 0.62 * s));
    p.drawLine(QPointF(0.62 * s, 0.46 * s), QPointF(0.94 * s, 0.46 * s));
}

void drawBrain(QPainter &p, qreal s)
{
    QPainterPath path;
    path.addEllipse(QRectF(0.12 * s, 0.18 * s, 0.42 * s, 0.64 * s));
    path.addEllipse(QRectF(0.46 * s, 0.18 * s, 0.42 * s, 0.64 * s));
    // Simplifying merges the two overlapping ellipses into one outline, so their overlap is not
    // stroked inside the shape.
    p.drawPath(path.simplified());
    p.drawLine(QPointF(0.5 * s, 0.25 * s), QPointF(0.5 * s, 0.78 * s));
    // Each fold is a half circle: 90 to 270 degrees is the left half, and -90 to 90 the right
    // half.
    p.drawArc(QRectF(0.24 * s, 0.35 * s, 0.18 * s, 0.18 * s), 90 * 16, 180 * 16);
    p.drawArc(QRectF(0.58 * s, 0.45 * s, 0.18 * s, 0.18 * s), -90 * 16, 180 * 16);
}

void drawCheckCircle(QPainter &p, qreal s)
{
    p.drawEllipse(QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s));
    p.drawPolyline(QPolygonF{{0.3 * s, 0.52 * s}, {0.45 * s, 0.66 * s}, {0.7 * s, 0.36 * s}});
}

void drawXCircle(QPainter &p, qreal s)
{
    p.drawEllipse(QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s));
    p.drawLine(QPointF(0.36 * s, 0.36 * s), QPointF(0.64 * s, 0.64 * s));
    p.drawLine(QPointF(0.64 * s, 0.36 * s), QPointF(0.36 * s, 0.64 * s));
}

void drawChefHat(QPainter &p, qreal s)
{
    QPainterPath puff;
    puff.addEllipse(QRectF(0.1 * s, 0.2 * s, 0.36 * s, 0.36 * s));
    puff.addEllipse(QRectF(0.32 * s, 0.08 * s, 0.36 * s, 0.36 * s));
    puff.addEllipse(QRectF(0.54 * s, 0.2 * s, 0.36 * s, 0.36 * s));
    puff.addRect(QRectF(0.26 * s, 0.4 * s, 0.48 * s, 0.3 * s));
    // The three puffs and the band are merged into one outline; the brim below is stroked
    // separately.
    p.drawPath(puff.simplified());
    p.drawRect(QRectF(0.26 * s, 0.72 * s, 0.48 * s, 0.16 * s));
}

const QHash<QString, Drawer> &drawers()
{
    // Built once, at the first call, and shared by every later lookup.
    static const QHash<QString, Drawer> table{
        {QStringLiteral("chevron.down"), [](QPainter &p, qreal s) { drawChevron(p, s, true); }},
        {QStringLiteral("chevron.up"), [](QPainter &p, qreal s) { drawChevron(p, s, false); }},
        {QStringLiteral("chevron.left"), drawChevronLeft},
        {QStringLiteral("person.badge.plus"), drawPersonPlus},
        {QStringLiteral("brain"), drawBrain},
        {QStringLiteral("checkmark.circle"), drawCheckCircle},
        {QStringLiteral("xmark.circle"), drawXCircle},
        {QStringLiteral("chef_hat"), drawChefHat},
    };
    return table;
}

} // namespace

QPixmap ChatSymbols::pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    const auto drawer = drawers().constFind(name);
    // An unknown name or a size of zero or less gives a null pixmap.
    if (drawer == drawers().cend() || size <= 0)
        return {};
    // The pixel size is scaled by the ratio: 16 at ratio 2.0 gives 32×32 device pixels. Setting
    // the ratio lets the painter work in the 16 logical units the drawers expect.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is size / 12 wide but at least 1: 24 gives 2, and 16 gives about 1.33.
    painter.setPen(QPen(color, qMax(1.0, size / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    (*drawer)(painter, size);
    return pixmap;
}
