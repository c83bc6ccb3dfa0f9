/*
 * Draws named pictograms with QPainter. image() maps a name to its drawing function and gives a
 * null QImage for any other name.
 */
#include "Platform/SystemSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QImage personCircleFill(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF bounds(0, 0, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(142, 142, 147));
    painter.drawEllipse(bounds);

    // Head and shoulders cut out of the filled circle.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    const qreal head = size * 0.34;
    painter.drawEllipse(QRectF((size - head) / 2, size * 0.18, head, head));
    QPainterPath shoulders;
    shoulders.addEllipse(QRectF(size * 0.18, size * 0.58, size * 0.64, size * 0.6));
    QPainterPath circle;
    circle.addEllipse(bounds.adjusted(size * 0.04, size * 0.04, -size * 0.04, -size * 0.04));
    // The inset circle clips the shoulders and leaves a grey rim. At size 64, the shoulders run
    // from y=37.1 to 75.5, past the image, and the clip stops them at 61.4.
    painter.drawPath(shoulders.intersected(circle));
    return image;
}

} // namespace

QImage SystemSymbols::image(const QString &name, int size)
{
    if (name == QLatin1StringView("person.circle.fill"))
        return personCircleFill(size);
    return {};
}
