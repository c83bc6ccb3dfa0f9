#include "Platform/VideoDecoding/YuvRowConverter.h"

#include <algorithm>

namespace {

// Plain arithmetic over byte arrays, so that the compiler turns it into
// vector code (the AVX2 clone where the processor has it).
__attribute__((target_clones("avx2", "default"))) void convertPixels(const uchar *ys, const uchar *us,
                                                                      const uchar *vs, int count,
                                                                      YuvRowConverter::Tint tint, QRgb *out)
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

// Each chroma sample of `count` pixels, one per pixel, the first pixel
// `left` (0 or 1) pixels into its pair.
void spreadChroma(const uchar *u, const uchar *v, int left, int count, uchar *us, uchar *vs)
{
    int i = 0;
    int at = 0;
    if (left != 0 && count > 0) {
        us[0] = u[0];
        vs[0] = v[0];
        at = 1;
        i = 1;
    }
    for (; i + 1 < count; i += 2, ++at) {
        us[i] = us[i + 1] = u[at];
        vs[i] = vs[i + 1] = v[at];
    }
    if (i < count) {
        us[i] = u[at];
        vs[i] = v[at];
    }
}

} // namespace

YuvRowConverter::Tint YuvRowConverter::Tint::at(const QColor &top, const QColor &bottom, double t)
{
    const auto mix = [t](double from, double to) { return from + (to - from) * t; };
    const double alpha = mix(top.alphaF(), bottom.alphaF());
    Tint tint;
    tint.keep = 256 - int(alpha * 256.0 + 0.5);
    tint.red = int(mix(top.redF(), bottom.redF()) * alpha * 255.0 * 256.0 + 0.5);
    tint.green = int(mix(top.greenF(), bottom.greenF()) * alpha * 255.0 * 256.0 + 0.5);
    tint.blue = int(mix(top.blueF(), bottom.blueF()) * alpha * 255.0 * 256.0 + 0.5);
    return tint;
}

void YuvRowConverter::convert(const uchar *y, const uchar *u, const uchar *v, int chromaLeft, int count, Tint tint,
                              QRgb *out)
{
    if (count <= 0)
        return;
    m_us.resize(size_t(count));
    m_vs.resize(size_t(count));
    spreadChroma(u, v, chromaLeft, count, m_us.data(), m_vs.data());
    convertPixels(y, m_us.data(), m_vs.data(), count, tint, out);
}
