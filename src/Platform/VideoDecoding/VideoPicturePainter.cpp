#include "Platform/VideoDecoding/VideoPicturePainter.h"

#include "Platform/VideoDecoding/CpuFeatures.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <immintrin.h>

#include <cstdint>

namespace {

// `out[i] = row[columns[i]]` for a row `width` pixels long. Enlarging, eight
// shown pixels come from at most eight neighbouring picture pixels: one load
// and one permutation (far cheaper than a gather, which is kept for
// shrinking).
__attribute__((target("avx2"))) void expandRowAvx2(const QRgb *row, int width, const int *columns, int count,
                                                   QRgb *out)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(columns + i));
        const int first = columns[i];
        __m256i pixels;
        if (columns[i + 7] - first < 8 && first + 8 <= width) {
            const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + first));
            pixels = _mm256_permutevar8x32_epi32(near, _mm256_sub_epi32(at, _mm256_set1_epi32(first)));
        } else {
            pixels = _mm256_i32gather_epi32(reinterpret_cast<const int *>(row), at, 4);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), pixels);
    }
    for (; i < count; ++i)
        out[i] = row[columns[i]];
}

void expandRow(const QRgb *row, int width, const int *columns, int count, QRgb *out)
{
    if (CpuFeatures::hasAvx2()) {
        expandRowAvx2(row, width, columns, count, out);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = row[columns[i]];
}

// Copies a finished row out without reading the destination first: the
// window's image is far larger than the caches and is read next by the
// display server, so going through the caches would only add memory traffic.
void streamRow(QRgb *out, const QRgb *row, int count)
{
    int i = 0;
    for (; i < count && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i)
        out[i] = row[i];
    for (; i + 4 <= count; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i)));
    for (; i < count; ++i)
        out[i] = row[i];
}

// 32 bits a pixel, the colour in the low 24: read and written as QRgb.
bool rowsOfPixels(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

} // namespace

int VideoPicturePainter::sourceIndex(int at, int shown, int count)
{
    return int((qint64(at) * 2 + 1) * count / (qint64(shown) * 2));
}

void VideoPicturePainter::draw(QPainter &painter, const QRect &target, const VideoPicture &picture)
{
    if (picture.isNull() || target.isEmpty())
        return;
    if (drawIntoDevice(painter, target, picture))
        return;
    // Anywhere else (a pixmap being grabbed, a turned painter): enlarged
    // first, then drawn as it is.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QSize size(qMax(1, qRound(target.width() * ratio)), qMax(1, qRound(target.height() * ratio)));
    painter.drawImage(QRectF(target), enlarged(picture, size));
}

QImage VideoPicturePainter::enlarged(const VideoPicture &picture, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    if (picture.isNull() || size.isEmpty())
        return image;
    fill(picture, image.rect(), image.bits(), image.bytesPerLine(), image.rect());
    return image;
}

bool VideoPicturePainter::drawIntoDevice(QPainter &painter, const QRect &target, const VideoPicture &picture)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() < 1.0
        || (painter.compositionMode() != QPainter::CompositionMode_SourceOver
            && painter.compositionMode() != QPainter::CompositionMode_Source))
        return false;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    // A widget's painter draws on its window's backing store; anything the
    // painter has drawn is already in the image's memory.
    auto &image = *static_cast<QImage *>(device);
    // Shared, the image would be copied on writing, away from the painter's.
    if (!rowsOfPixels(image) || !image.isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale)
        return false;
    const QRectF mapped = transform.mapRect(QRectF(target));
    const QRect shown = mapped.toRect();
    if (shown.isEmpty() || QRectF(shown) != mapped)
        return false;
    // What the window repaints (device pixels); nothing set: all of it.
    const QRegion systemClip = engine->systemClip();
    QRegion area = systemClip.isEmpty() ? QRegion(image.rect()) : systemClip;
    area &= shown.intersected(image.rect());
    uchar *bits = image.bits();
    for (const QRect &part : area)
        fill(picture, shown, bits, image.bytesPerLine(), part);
    return true;
}

void VideoPicturePainter::fill(const VideoPicture &picture, const QRect &shown, uchar *bits, qsizetype stride,
                               const QRect &area)
{
    const int pictureWidth = picture.size.width();
    const int pictureHeight = picture.size.height();
    if (m_columnsPictureWidth != pictureWidth || m_columnsShownWidth != shown.width()) {
        m_columnsPictureWidth = pictureWidth;
        m_columnsShownWidth = shown.width();
        m_columns.resize(size_t(shown.width()));
        for (int x = 0; x < shown.width(); ++x)
            m_columns[size_t(x)] = sourceIndex(x, shown.width(), pictureWidth);
    }
    const int width = area.width();
    m_pictureRow.resize(size_t(pictureWidth));
    m_row.resize(size_t(width));
    const int *columns = m_columns.data() + (area.left() - shown.left());
    int built = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int sourceRow = sourceIndex(y - shown.top(), shown.height(), pictureHeight);
        if (sourceRow != built) {
            built = sourceRow;
            const YuvRowConverter::Tint tint = YuvRowConverter::Tint::at(picture.overlayTop, picture.overlayBottom,
                                                                         (sourceRow + 0.5) / pictureHeight);
            const size_t chroma = size_t((sourceRow + picture.chromaTop) / 2) * size_t(picture.chromaWidth);
            m_converter.convert(picture.y.data() + size_t(sourceRow) * size_t(pictureWidth),
                                picture.u.data() + chroma, picture.v.data() + chroma, picture.chromaLeft,
                                pictureWidth, tint, m_pictureRow.data());
            expandRow(m_pictureRow.data(), pictureWidth, columns, width, m_row.data());
        }
        streamRow(reinterpret_cast<QRgb *>(bits + y * stride) + area.left(), m_row.data(), width);
    }
    // The streamed rows are in memory before anyone reads the image.
    _mm_sfence();
}
