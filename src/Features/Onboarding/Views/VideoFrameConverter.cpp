#include "Features/Onboarding/Views/VideoFrameConverter.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cstring>

namespace {

// The gradient's colour at one output row: premultiplied colour and the
// share (0..256) of the frame's own colour that stays.
struct RowTint
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int keep = 256;

    static RowTint at(const VideoFrameConverter::Gradient &gradient, double t)
    {
        const auto mix = [t](double from, double to) { return from + (to - from) * t; };
        const double alpha = mix(gradient.top.alphaF(), gradient.bottom.alphaF());
        RowTint tint;
        tint.keep = 256 - int(alpha * 256.0 + 0.5);
        tint.red = int(mix(gradient.top.redF(), gradient.bottom.redF()) * alpha * 255.0 * 256.0 + 0.5);
        tint.green = int(mix(gradient.top.greenF(), gradient.bottom.greenF()) * alpha * 255.0 * 256.0 + 0.5);
        tint.blue = int(mix(gradient.top.blueF(), gradient.bottom.blueF()) * alpha * 255.0 * 256.0 + 0.5);
        return tint;
    }

    QRgb apply(int r, int g, int b) const
    {
        return qRgb((r * keep + red) >> 8, (g * keep + green) >> 8, (b * keep + blue) >> 8);
    }
};

// One row of `count` pixels from Y, U and V values already laid out per
// pixel, tinted; BT.601 limited range in 16.16 fixed point. Plain arithmetic over arrays, so the compiler turns it into
// vector code (the AVX2 clone where the processor has it).
__attribute__((target_clones("avx2", "default"))) void convertRow(const int *ys, const int *us, const int *vs,
                                                                   int count, RowTint tint, QRgb *out)
{
    for (int i = 0; i < count; ++i) {
        const int c = (ys[i] - 16) * 76309 + 32768;
        const int d = us[i] - 128;
        const int e = vs[i] - 128;
        const int r = std::min(255, std::max(0, (c + 104597 * e) >> 16));
        const int g = std::min(255, std::max(0, (c - 25675 * d - 53279 * e) >> 16));
        const int b = std::min(255, std::max(0, (c + 132201 * d) >> 16));
        out[i] = 0xff000000u | QRgb(((r * tint.keep + tint.red) >> 8) << 16)
            | QRgb(((g * tint.keep + tint.green) >> 8) << 8) | QRgb((b * tint.keep + tint.blue) >> 8);
    }
}

// Where output position `at` of `outputs` falls in `count` source pixels from `first`.
inline int sourceIndex(int at, int outputs, int first, int count)
{
    return first + int((qint64(at) * 2 + 1) * count / (qint64(outputs) * 2));
}

// Frames Qt converts itself: scaled and tinted with a painter, the slow road.
bool convertThroughQt(const QVideoFrame &frame, const QRect &source, const QSize &size,
                      const VideoFrameConverter::Gradient &gradient, QImage &into)
{
    const QImage whole = frame.toImage();
    if (whole.isNull())
        return false;
    if (into.size() != size || into.format() != QImage::Format_RGB32)
        into = QImage(size, QImage::Format_RGB32);
    QPainter painter(&into);
    painter.drawImage(QRect(QPoint(0, 0), size), whole, source);
    QLinearGradient tint(0, 0, 0, size.height());
    tint.setColorAt(0.0, gradient.top);
    tint.setColorAt(1.0, gradient.bottom);
    painter.fillRect(into.rect(), tint);
    return true;
}

} // namespace

bool VideoFrameConverter::convert(const QVideoFrame &frame, const QRect &requested, const QSize &size,
                                  const Gradient &gradient, QImage &into)
{
    const QRect source = requested.intersected(QRect(QPoint(0, 0), frame.size()));
    if (source.isEmpty() || size.isEmpty())
        return false;
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const bool planar = format == QVideoFrameFormat::Format_YUV420P;
    const bool semiPlanar = format == QVideoFrameFormat::Format_NV12;
    if (!planar && !semiPlanar)
        return convertThroughQt(frame, source, size, gradient, into);

    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    if ((planar && mapped.planeCount() < 3) || (semiPlanar && mapped.planeCount() < 2)) {
        mapped.unmap();
        return false;
    }
    const uchar *yPlane = mapped.bits(0);
    const int yStride = mapped.bytesPerLine(0);
    const uchar *uPlane = mapped.bits(1);
    const uchar *vPlane = planar ? mapped.bits(2) : mapped.bits(1) + 1;
    const int uvStride = mapped.bytesPerLine(1);
    const int uStep = planar ? 1 : 2;

    if (into.size() != size || into.format() != QImage::Format_RGB32)
        into = QImage(size, QImage::Format_RGB32);
    const int width = size.width();
    const int height = size.height();
    m_columns.resize(size_t(width));
    for (int x = 0; x < width; ++x)
        m_columns[size_t(x)] = sourceIndex(x, width, source.left(), source.width());
    // Enlarging, each source pixel is converted once into a row and copied
    // out; shrinking, only the pixels that are shown are converted.
    const bool enlarging = width >= source.width();
    m_row.resize(size_t(source.width()));
    const size_t lane = size_t(std::max(width, source.width()));
    m_ys.resize(lane);
    m_us.resize(lane);
    m_vs.resize(lane);

    int previousRow = -1;
    for (int row = 0; row < height; ++row) {
        auto *out = reinterpret_cast<QRgb *>(into.scanLine(row));
        const int sourceRow = sourceIndex(row, height, source.top(), source.height());
        if (sourceRow == previousRow) {
            std::memcpy(out, into.constScanLine(row - 1), size_t(width) * sizeof(QRgb));
            continue;
        }
        previousRow = sourceRow;
        const RowTint tint = RowTint::at(gradient, (row + 0.5) / height);
        const uchar *y = yPlane + sourceRow * yStride;
        const uchar *u = uPlane + (sourceRow / 2) * uvStride;
        const uchar *v = vPlane + (sourceRow / 2) * uvStride;
        // The pixels this row needs, each with its chroma, then converted at once.
        const int needed = enlarging ? source.width() : width;
        for (int i = 0; i < needed; ++i) {
            const int column = enlarging ? source.left() + i : m_columns[size_t(i)];
            const int chroma = (column / 2) * uStep;
            m_ys[size_t(i)] = y[column];
            m_us[size_t(i)] = u[chroma];
            m_vs[size_t(i)] = v[chroma];
        }
        if (!enlarging) {
            convertRow(m_ys.data(), m_us.data(), m_vs.data(), width, tint, out);
            continue;
        }
        convertRow(m_ys.data(), m_us.data(), m_vs.data(), needed, tint, m_row.data());
        for (int x = 0; x < width; ++x)
            out[x] = m_row[size_t(m_columns[size_t(x)] - source.left())];
    }
    mapped.unmap();
    return true;
}
