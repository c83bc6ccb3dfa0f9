#include "API/Database/ProfileImageEncoding.h"

#include "Foundation/Logging/Logger.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString sizeText(const QSize &size)
{
    return u"%1 x %2"_s.arg(size.width()).arg(size.height());
}

} // namespace

QImage ProfileImageEncoding::resizeImage(const QImage &image, const QSize &maxSize)
{
    if (image.isNull())
        return image;
    const double scale = std::min(double(maxSize.width()) / image.width(), double(maxSize.height()) / image.height());
    if (scale >= 1.0)
        return image;
    const QSize newSize(std::max(1L, std::lround(image.width() * scale)),
                        std::max(1L, std::lround(image.height() * scale)));
    KLOG_INFO(UI, u"Resized image from "_s + sizeText(image.size()) + u" to "_s + sizeText(newSize));
    return image.scaled(newSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> ProfileImageEncoding::jpegData(const QImage &image, double compressionQuality)
{
    if (image.isNull()) {
        KLOG_ERROR(UI, u"Failed to get bitmap representation"_s);
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(int(std::lround(std::clamp(compressionQuality, 0.0, 1.0) * 100)));
    if (!writer.write(image) || bytes.isEmpty()) {
        KLOG_ERROR(UI, u"Failed to encode image as JPEG: "_s + writer.errorString());
        return std::nullopt;
    }
    return bytes;
}
