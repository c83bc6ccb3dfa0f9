#include "Platform/VideoDecoding/Ffmpeg/YuvPictureConverter.h"

#include <algorithm>

namespace {

// The gradient's colour at one output row: premultiplied colour and the
// share (0..256) of the frame's own colour that stays.
struct RowTint
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int keep = 256;

    static RowTint at(const YuvPictureConverter::Gradient &gradient, double t)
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
};

// One row of `count` pixels from Y, U and V values already laid out per
// pixel, tinted; BT.601 limited range in 16.16 fixed point. Plain
// arithmetic over byte arrays, so the compiler turns it into vector code
// (the AVX2 clone where the processor has it).
__attribute__((target_clones("avx2", "default"))) void convertRow(const uchar *ys, const uchar *us,
                                                                   const uchar *vs, int count, RowTint tint,
                                                                   QRgb *out)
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

// Each chroma sample of `count` pixels from column `left` on, one per
// pixel: a 4:2:0 row has one for every two pixels, `step` bytes apart.
void spreadChroma(const uchar *u, const uchar *v, int step, int left, int count, uchar *us, uchar *vs)
{
    int i = 0;
    int at = (left / 2) * step;
    if (left % 2 != 0 && count > 0) {
        us[0] = u[at];
        vs[0] = v[at];
        at += step;
        i = 1;
    }
    for (; i + 1 < count; i += 2, at += step) {
        us[i] = us[i + 1] = u[at];
        vs[i] = vs[i + 1] = v[at];
    }
    if (i < count) {
        us[i] = u[at];
        vs[i] = v[at];
    }
}

// Where output position `at` of `outputs` falls in `count` source pixels from `first`.
inline int sourceIndex(int at, int outputs, int first, int count)
{
    return first + int((qint64(at) * 2 + 1) * count / (qint64(outputs) * 2));
}

} // namespace

QRect YuvPictureConverter::coveringPart(const QSize &frame, const QSize &shown)
{
    if (frame.isEmpty() || shown.isEmpty())
        return QRect(QPoint(0, 0), frame);
    const double scale = std::max(double(shown.width()) / frame.width(), double(shown.height()) / frame.height());
    const QSizeF part(shown.width() / scale, shown.height() / scale);
    return QRectF((frame.width() - part.width()) / 2, (frame.height() - part.height()) / 2, part.width(),
                  part.height())
        .toAlignedRect()
        .intersected(QRect(QPoint(0, 0), frame));
}

bool YuvPictureConverter::convert(const YuvPlanes &frame, const QRect &requested, const QSize &size,
                                  const Gradient &gradient, QImage &into)
{
    const QRect source = requested.intersected(QRect(QPoint(0, 0), frame.size));
    if (source.isEmpty() || size.isEmpty())
        return false;
    // Never more pixels than the frame has: the painter enlarges.
    const QSize picture = source.size().boundedTo(size);
    if (into.size() != picture || into.format() != QImage::Format_RGB32)
        into = QImage(picture, QImage::Format_RGB32);
    const int width = picture.width();
    const int height = picture.height();
    const bool everyColumn = width == source.width();
    if (!everyColumn) {
        m_columns.resize(size_t(width));
        for (int x = 0; x < width; ++x)
            m_columns[size_t(x)] = sourceIndex(x, width, source.left(), source.width());
        m_ys.resize(size_t(width));
    }
    m_us.resize(size_t(width));
    m_vs.resize(size_t(width));

    for (int row = 0; row < height; ++row) {
        auto *out = reinterpret_cast<QRgb *>(into.scanLine(row));
        const int sourceRow = sourceIndex(row, height, source.top(), source.height());
        const RowTint tint = RowTint::at(gradient, (row + 0.5) / height);
        const uchar *y = frame.y + sourceRow * frame.yStride;
        const uchar *u = frame.u + (sourceRow / 2) * frame.uvStride;
        const uchar *v = frame.v + (sourceRow / 2) * frame.uvStride;
        if (everyColumn) {
            spreadChroma(u, v, frame.chromaStep, source.left(), width, m_us.data(), m_vs.data());
            convertRow(y + source.left(), m_us.data(), m_vs.data(), width, tint, out);
        } else {
            // Only the columns that are shown, each with its chroma.
            for (int i = 0; i < width; ++i) {
                const int column = m_columns[size_t(i)];
                const int chroma = (column / 2) * frame.chromaStep;
                m_ys[size_t(i)] = y[column];
                m_us[size_t(i)] = u[chroma];
                m_vs[size_t(i)] = v[chroma];
            }
            convertRow(m_ys.data(), m_us.data(), m_vs.data(), width, tint, out);
        }
    }
    return true;
}
