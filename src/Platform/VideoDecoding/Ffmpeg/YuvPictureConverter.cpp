#include "Platform/VideoDecoding/Ffmpeg/YuvPictureConverter.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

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

// `out[i] = row[offsets[i]]`: a source row repeated out to the shown width,
// eight pixels per gather where the processor has AVX2.
__attribute__((target("avx2"))) void expandRowAvx2(const QRgb *row, const int *offsets, int count, QRgb *out)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offsets + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_i32gather_epi32(reinterpret_cast<const int *>(row), at, 4));
    }
    for (; i < count; ++i)
        out[i] = row[offsets[i]];
}

void expandRow(const QRgb *row, const int *offsets, int count, QRgb *out)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        expandRowAvx2(row, offsets, count, out);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = row[offsets[i]];
}

// Copies a finished row into the picture without reading the picture's
// memory first: the picture is far larger than the caches, and is read
// next by the painter on another thread, so going through the caches would
// only double the memory traffic.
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
    const uchar *yPlane = frame.y;
    const int yStride = frame.yStride;
    const uchar *uPlane = frame.u;
    const uchar *vPlane = frame.v;
    const int uvStride = frame.uvStride;
    const int uStep = frame.chromaStep;

    if (into.size() != size || into.format() != QImage::Format_RGB32)
        into = QImage(size, QImage::Format_RGB32);
    const int width = size.width();
    const int height = size.height();
    m_columns.resize(size_t(width));
    for (int x = 0; x < width; ++x)
        m_columns[size_t(x)] = sourceIndex(x, width, source.left(), source.width());
    // Enlarging, each source pixel is converted once into a row and repeated
    // out; shrinking, only the pixels that are shown are converted. Either
    // way the finished row is built in a buffer that stays in the cache and
    // streamed out once for every output row that shows it.
    const bool enlarging = width >= source.width();
    m_row.resize(size_t(source.width()));
    m_shownRow.resize(size_t(width));
    if (enlarging) {
        m_offsets.resize(size_t(width));
        for (int x = 0; x < width; ++x)
            m_offsets[size_t(x)] = m_columns[size_t(x)] - source.left();
    }
    const size_t lane = size_t(std::max(width, source.width()));
    m_ys.resize(lane);
    m_us.resize(lane);
    m_vs.resize(lane);

    int previousRow = -1;
    for (int row = 0; row < height; ++row) {
        auto *out = reinterpret_cast<QRgb *>(into.scanLine(row));
        const int sourceRow = sourceIndex(row, height, source.top(), source.height());
        if (sourceRow != previousRow) {
            previousRow = sourceRow;
            const RowTint tint = RowTint::at(gradient, (row + 0.5) / height);
            const uchar *y = yPlane + sourceRow * yStride;
            const uchar *u = uPlane + (sourceRow / 2) * uvStride;
            const uchar *v = vPlane + (sourceRow / 2) * uvStride;
            if (enlarging) {
                // The shown part's pixels, converted once, then repeated out.
                spreadChroma(u, v, uStep, source.left(), source.width(), m_us.data(), m_vs.data());
                convertRow(y + source.left(), m_us.data(), m_vs.data(), source.width(), tint, m_row.data());
                expandRow(m_row.data(), m_offsets.data(), width, m_shownRow.data());
            } else {
                // Only the pixels that are shown, each with its chroma.
                for (int i = 0; i < width; ++i) {
                    const int column = m_columns[size_t(i)];
                    const int chroma = (column / 2) * uStep;
                    m_ys[size_t(i)] = y[column];
                    m_us[size_t(i)] = u[chroma];
                    m_vs[size_t(i)] = v[chroma];
                }
                convertRow(m_ys.data(), m_us.data(), m_vs.data(), width, tint, m_shownRow.data());
            }
        }
        streamRow(out, m_shownRow.data(), width);
    }
    // The streamed rows are in memory before the picture is handed on.
    _mm_sfence();
    return true;
}
