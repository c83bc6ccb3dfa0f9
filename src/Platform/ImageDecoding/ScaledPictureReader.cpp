/*
 * Chooses a decoder from the first bytes. JPEG data goes to the factory's scaling decoder, falling
 * back to Qt's reader when that decoder is unavailable or returns a null image. Everything else is
 * read by Qt's reader, which asks for a size derived from the declared one and shrinks the result
 * afterwards if it is still too large.
 */
#include "Platform/ImageDecoding/ScaledPictureReader.h"

#include "Platform/ImageDecoding/ScaledImageDecoderFactory.h"

#include <QImageReader>
#include <QtMath>

#include <algorithm>

namespace {

bool looksLikeJpeg(QIODevice &source)
{
    // peek leaves the device position where it was, so whichever reader runs next starts at the
    // first byte; a device with fewer than three bytes left never counts as JPEG.
    return source.peek(3) == QByteArrayLiteral("\xFF\xD8\xFF");
}

} // namespace

QImage ScaledPictureReader::read(QIODevice &source, int shorterSide)
{
    if (!looksLikeJpeg(source))
        return readWithQt(source, shorterSide);
    return read(source, shorterSide, *ScaledImageDecoderFactory::jpeg());
}

QImage ScaledPictureReader::read(QIODevice &source, int shorterSide, const ScaledImageDecoder &jpeg)
{
    if (jpeg.isAvailable() && looksLikeJpeg(source)) {
        // The start is remembered so Qt's reader can try the same bytes again; a sequential device
        // cannot go back, so there a decoder failure ends in a null image.
        const qint64 start = source.pos();
        QImage image = jpeg.decode(source, shorterSide);
        if (!image.isNull())
            return image;
        // Qt may read what libjpeg did not take (a CMYK picture, say).
        if (source.isSequential() || !source.seek(start))
            return {};
    }
    return readWithQt(source, shorterSide);
}

QImage ScaledPictureReader::readWithQt(QIODevice &source, int shorterSide)
{
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && !declared.isEmpty()) {
        // The larger ratio makes the shorter side land on shorterSide: 4000x3000 with shorterSide
        // 600 gives max(0.15, 0.2) = 0.2 and asks for 800x600, while a scale of 1 or more leaves
        // the picture unenlarged.
        const qreal scale = std::max(qreal(shorterSide) / declared.width(), qreal(shorterSide) / declared.height());
        if (scale < 1.0)
            reader.setScaledSize(QSize(std::max(1, qCeil(declared.width() * scale)),
                                       std::max(1, qCeil(declared.height() * scale))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Some formats ignore the scaled size, and JPEG's comes only close.
    if (std::min(image.width(), image.height()) > shorterSide)
        image = image.scaled(shorterSide, shorterSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}
