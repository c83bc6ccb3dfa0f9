/*
 * Shrinks and encodes pictures with Qt's image classes. resizeImage scales an image down to fit a
 * bound. imageData writes it through QImageWriter into an in-memory buffer as JPEG or PNG, first
 * flattening any alpha onto white for JPEG.
 */
#include "API/Database/ProfileImageEncoding.h"

#include "Foundation/Logging/Logger.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString sizeText(const QSize &size)
{
    return u"%1 x %2"_s.arg(size.width()).arg(size.height());
}

// JPEG has no transparency: what shows through is white, as on a page,
// not whatever the pixels hold under a zero alpha.
QImage onWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    // The flat copy keeps the source's device pixel ratio, so the drawn image covers it pixel for
    // pixel.
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(QPoint(0, 0), image);
    return flat;
}

} // namespace

QImage ProfileImageEncoding::resizeImage(const QImage &image, const QSize &maxSize)
{
    if (image.isNull())
        return image;
    // The smaller ratio fits both sides: a 4000 x 2000 image bounded by 1000 x 1000 gives
    // min(0.25, 0.5) = 0.25 and becomes 1000 x 500.
    const double scale = std::min(double(maxSize.width()) / image.width(), double(maxSize.height()) / image.height());
    if (scale >= 1.0)
        return image;
    // Rounding is held at 1, so a very thin image never scales to zero width or height.
    const QSize newSize(std::max(1L, std::lround(image.width() * scale)),
                        std::max(1L, std::lround(image.height() * scale)));
    KLOG_INFO(UI, u"Resized image from "_s + sizeText(image.size()) + u" to "_s + sizeText(newSize));
    return image.scaled(newSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> ProfileImageEncoding::imageData(const QImage &image, ImageFormat format,
                                                          double compressionQuality)
{
    if (image.isNull()) {
        KLOG_ERROR(UI, u"Failed to get bitmap representation"_s);
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool jpeg = format == ImageFormat::jpeg;
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    // PNG is lossless: the quality does not apply.
    if (jpeg)
        writer.setQuality(int(std::lround(std::clamp(compressionQuality, 0.0, 1.0) * 100)));
    const bool written = writer.write(jpeg ? onWhite(image) : image);
    // An empty buffer counts as failure even when the writer reported success.
    if (!written || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}
