#include "UI/DesignSystem/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// Every pictogram draws into a 24 x 24 box with a pen already set.
using Drawer = std::function<void(QPainter &)>;

void drawCheckmark(QPainter &p)
{
    QPainterPath path;
    path.moveTo(5, 12.5);
    path.lineTo(10, 17.5);
    path.lineTo(19, 6.5);
    p.drawPath(path);
}

void drawFolder(QPainter &p)
{
    QPainterPath path;
    path.moveTo(3, 7);
    path.lineTo(3, 18.5);
    path.lineTo(21, 18.5);
    path.lineTo(21, 8.5);
    path.lineTo(11.5, 8.5);
    path.lineTo(9.5, 5.5);
    path.lineTo(3, 5.5);
    path.closeSubpath();
    p.drawPath(path);
}

void drawArrowUpDocument(QPainter &p)
{
    QPainterPath page;
    page.moveTo(6, 3);
    page.lineTo(14, 3);
    page.lineTo(19, 8);
    page.lineTo(19, 21);
    page.lineTo(6, 21);
    page.closeSubpath();
    p.drawPath(page);
    p.drawLine(QPointF(12.5, 18), QPointF(12.5, 10));
    p.drawLine(QPointF(9.5, 13), QPointF(12.5, 10));
    p.drawLine(QPointF(15.5, 13), QPointF(12.5, 10));
}

void drawWaveform(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    const qreal heights[] = {3, 7, 10, 7, 3};
    for (int i = 0; i < 5; ++i) {
        const qreal x = 8 + i * 2;
        p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
}

void drawWaveformSlash(QPainter &p)
{
    drawWaveform(p);
    p.drawLine(QPointF(4, 4), QPointF(20, 20));
}

void drawVideo(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2.5, 2.5);
    QPainterPath lens;
    lens.moveTo(15.5, 10.5);
    lens.lineTo(21.5, 7.5);
    lens.lineTo(21.5, 16.5);
    lens.lineTo(15.5, 13.5);
    p.drawPath(lens);
}

void drawStopCircle(QPainter &p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.save();
    p.setBrush(p.pen().color());
    p.drawRect(QRectF(9, 9, 6, 6));
    p.restore();
}

void drawWindow(QPainter &p)
{
    p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 2.5);
    p.drawLine(QPointF(2.5, 8.5), QPointF(21.5, 8.5));
}

void drawPower(QPainter &p)
{
    p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
    p.drawLine(QPointF(12, 3), QPointF(12, 12));
}

// The chat's pictograms are drawn in fractions of the box's side `s`.
constexpr qreal box = 24;

void drawChevron(QPainter &p, qreal s, bool down)
{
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
    p.drawArc(QRectF(0.06 * s, 0.52 * s, 0.54 * s, 0.6 * s), 0, 180 * 16);
    p.drawLine(QPointF(0.78 * s, 0.3 * s), QPointF(0.78 * s, 0.62 * s));
    p.drawLine(QPointF(0.62 * s, 0.46 * s), QPointF(0.94 * s, 0.46 * s));
}

void drawBrain(QPainter &p, qreal s)
{
    QPainterPath path;
    path.addEllipse(QRectF(0.12 * s, 0.18 * s, 0.42 * s, 0.64 * s));
    path.addEllipse(QRectF(0.46 * s, 0.18 * s, 0.42 * s, 0.64 * s));
    p.drawPath(path.simplified());
    p.drawLine(QPointF(0.5 * s, 0.25 * s), QPointF(0.5 * s, 0.78 * s));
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
    p.drawPath(puff.simplified());
    p.drawRect(QRectF(0.26 * s, 0.72 * s, 0.48 * s, 0.16 * s));
}

// Filled pictograms of the mention list: the shape takes the colour and its
// details are cut out of it, so they show whatever lies behind.
void fillWithPenColour(QPainter &p, const QPainterPath &shape)
{
    p.fillPath(shape, p.pen().color());
}

template<typename Cut>
void cutOut(QPainter &p, qreal width, Cut cut)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen pen = p.pen();
    pen.setWidthF(width);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    cut(p);
    p.restore();
}

void drawPersonCircleFill(QPainter &p)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10.5, 10.5);
    fillWithPenColour(p, disc);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath figure;
    figure.addEllipse(QPointF(12, 9.5), 3.6, 3.6);
    QPainterPath shoulders;
    shoulders.moveTo(5.5, 19);
    shoulders.cubicTo(7, 14.5, 17, 14.5, 18.5, 19);
    shoulders.arcTo(QRectF(1.5, 1.5, 21, 21), -45, -90);
    figure.addPath(shoulders);
    p.fillPath(figure, Qt::black);
    p.restore();
}

void drawEnvelopeFill(QPainter &p)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 5, 20, 14), 2.5, 2.5);
    fillWithPenColour(p, body);
    cutOut(p, 1.4, [](QPainter &q) { q.drawPolyline(QPolygonF{{3.5, 6.5}, {12, 13}, {20.5, 6.5}}); });
}

void drawCalendar(QPainter &p)
{
    p.drawRoundedRect(QRectF(3, 4.5, 18, 16), 2.5, 2.5);
    QPainterPath band;
    band.addRoundedRect(QRectF(3, 4.5, 18, 5), 2.5, 2.5);
    band.addRect(QRectF(3, 7, 18, 2.5));
    fillWithPenColour(p, band.simplified());
    p.drawLine(QPointF(8, 2.5), QPointF(8, 5.5));
    p.drawLine(QPointF(16, 2.5), QPointF(16, 5.5));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(p.pen().color());
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column)
            p.drawEllipse(QPointF(8 + column * 4, 13 + row * 4), 1.1, 1.1);
    }
    p.restore();
}

void drawDocTextFill(QPainter &p)
{
    QPainterPath page;
    page.moveTo(5, 2.5);
    page.lineTo(14, 2.5);
    page.lineTo(19.5, 8);
    page.lineTo(19.5, 21.5);
    page.lineTo(5, 21.5);
    page.closeSubpath();
    fillWithPenColour(p, page);
    cutOut(p, 1.4, [](QPainter &q) {
        q.drawLine(QPointF(8, 12), QPointF(16.5, 12));
        q.drawLine(QPointF(8, 15), QPointF(16.5, 15));
        q.drawLine(QPointF(8, 18), QPointF(13.5, 18));
        q.drawPolyline(QPolygonF{{14, 2.5}, {14, 8}, {19.5, 8}});
    });
}

void drawFolderFill(QPainter &p)
{
    QPainterPath path;
    path.moveTo(2.5, 6);
    path.lineTo(2.5, 19);
    path.lineTo(21.5, 19);
    path.lineTo(21.5, 8);
    path.lineTo(11.5, 8);
    path.lineTo(9.5, 5);
    path.lineTo(2.5, 5);
    path.closeSubpath();
    fillWithPenColour(p, path);
}

void drawTableCellsFill(QPainter &p)
{
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(2.5, 4, 19, 16), 2.5, 2.5);
    fillWithPenColour(p, sheet);
    cutOut(p, 1.2, [](QPainter &q) {
        q.drawLine(QPointF(2.5, 9.5), QPointF(21.5, 9.5));
        q.drawLine(QPointF(2.5, 14.5), QPointF(21.5, 14.5));
        q.drawLine(QPointF(9, 4), QPointF(9, 20));
        q.drawLine(QPointF(15, 4), QPointF(15, 20));
    });
}

void drawMessageFill(QPainter &p)
{
    QPainterPath bubble;
    bubble.addEllipse(QRectF(2, 3.5, 20, 15));
    QPainterPath tail;
    tail.moveTo(5.5, 15);
    tail.lineTo(3.5, 21);
    tail.lineTo(10, 17.5);
    tail.closeSubpath();
    fillWithPenColour(p, bubble.united(tail));
}

void drawCpu(QPainter &p)
{
    p.drawRoundedRect(QRectF(5.5, 5.5, 13, 13), 2, 2);
    p.drawRect(QRectF(9.5, 9.5, 5, 5));
    for (const qreal at : {9.0, 12.0, 15.0}) {
        p.drawLine(QPointF(at, 2.5), QPointF(at, 5.5));
        p.drawLine(QPointF(at, 18.5), QPointF(at, 21.5));
        p.drawLine(QPointF(2.5, at), QPointF(5.5, at));
        p.drawLine(QPointF(18.5, at), QPointF(21.5, at));
    }
}

void drawAppFill(QPainter &p)
{
    QPainterPath tile;
    tile.addRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
    fillWithPenColour(p, tile);
}

const QHash<QString, Drawer> &drawers()
{
    static const QHash<QString, Drawer> table{
        {QStringLiteral("checkmark"), drawCheckmark},
        {QStringLiteral("folder"), drawFolder},
        {QStringLiteral("arrow.up.doc"), drawArrowUpDocument},
        {QStringLiteral("waveform.circle"), drawWaveform},
        {QStringLiteral("waveform.circle.slash"), drawWaveformSlash},
        {QStringLiteral("video"), drawVideo},
        {QStringLiteral("stop.circle"), drawStopCircle},
        {QStringLiteral("macwindow"), drawWindow},
        {QStringLiteral("power"), drawPower},
        {QStringLiteral("chevron.down"), [](QPainter &p) { drawChevron(p, box, true); }},
        {QStringLiteral("chevron.up"), [](QPainter &p) { drawChevron(p, box, false); }},
        {QStringLiteral("chevron.left"), [](QPainter &p) { drawChevronLeft(p, box); }},
        {QStringLiteral("person.badge.plus"), [](QPainter &p) { drawPersonPlus(p, box); }},
        {QStringLiteral("brain"), [](QPainter &p) { drawBrain(p, box); }},
        {QStringLiteral("checkmark.circle"), [](QPainter &p) { drawCheckCircle(p, box); }},
        {QStringLiteral("xmark.circle"), [](QPainter &p) { drawXCircle(p, box); }},
        {QStringLiteral("chef_hat"), [](QPainter &p) { drawChefHat(p, box); }},
        // The mention list's people and default app symbols.
        {QStringLiteral("person.circle.fill"), drawPersonCircleFill},
        {QStringLiteral("envelope.fill"), drawEnvelopeFill},
        {QStringLiteral("calendar"), drawCalendar},
        {QStringLiteral("doc.text.fill"), drawDocTextFill},
        {QStringLiteral("folder.fill"), drawFolderFill},
        {QStringLiteral("tablecells.fill"), drawTableCellsFill},
        {QStringLiteral("message.fill"), drawMessageFill},
        {QStringLiteral("cpu"), drawCpu},
        {QStringLiteral("app.fill"), drawAppFill},
    };
    return table;
}

} // namespace

bool SymbolIcon::isKnown(const QString &name)
{
    return drawers().contains(name);
}

QPixmap SymbolIcon::pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    const auto drawer = drawers().constFind(name);
    if (drawer == drawers().constEnd() || size <= 0)
        return {};

    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    (*drawer)(painter);
    return pixmap;
}

QIcon SymbolIcon::icon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap image = pixmap(name, color, size, ratio);
        if (!image.isNull())
            icon.addPixmap(image);
    }
    return icon;
}
