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
