/*
 * Supplies the program's mark as pixmaps and an icon. The first bundled logo file that loads as an
 * image, PNG before SVG, is scaled to each requested size. When none loads, the mark is painted on
 * a 32-unit grid scaled to that size. The bundled image is read once per process. Pixmaps are made
 * in device pixels with the device pixel ratio set, so callers work in logical pixels.
 */
#include "UI/DesignSystem/KestrinLogo.h"

#include "Foundation/System/Bundle.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage bundledLogo()
{
    for (const QString &name : {QStringLiteral("kestrin_logo.png"), QStringLiteral("kestrin_logo.svg")}) {
        const QString path = Bundle::main().pathForResource(name);
        if (!path.isEmpty()) {
            QImage image(path);
            if (!image.isNull())
                return image;
        }
    }
    return {};
}

} // namespace

QPixmap KestrinLogo::drawn(int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are in a 32 by 32 box: at size 64 each unit is 2 logical pixels, so the
    // 3.6-wide stroke becomes 7.2.
    painter.scale(size / 32.0, size / 32.0);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(1, 1, 30, 30), 8, 8);
    painter.fillPath(tile, KestrinTheme::kestrinRosePrimary());

    // A "K" built from a stem and two wings that meet at its waist.
    QPen pen(KestrinTheme::kestrinMarvoBlack(), 3.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(11, 8), QPointF(11, 24));
    painter.drawLine(QPointF(22, 8), QPointF(12.5, 16.5));
    painter.drawLine(QPointF(14.5, 15), QPointF(22, 24));
    return pixmap;
}

QPixmap KestrinLogo::pixmap(int size, qreal devicePixelRatio)
{
    // Kept as an image: a pixmap must not outlive the application object.
    static const QImage bundled = bundledLogo();
    if (bundled.isNull())
        return drawn(size, devicePixelRatio);
    // KeepAspectRatio fits a non-square file inside the square, so one side may come out shorter
    // than size times ratio.
    QPixmap scaled = QPixmap::fromImage(
        bundled.scaled(QSize(size, size) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

QIcon KestrinLogo::icon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(pixmap(size));
    return icon;
}
