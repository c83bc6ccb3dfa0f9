#include "Platform/VideoDecoding/YuvRowConverter.h"

#include "Platform/VideoDecoding/CpuFeatures.h"

#include <immintrin.h>

#include <algorithm>

namespace {

// BT.601 limited range in 16-bit fixed point, 6 fractional bits, as the
// vector code below computes it (rounding multiplications by a factor in
// 1/32768ths, sums saturated), so that every pixel gets the same colour
// whichever code converts it.
constexpr int kLuma = 5387;        // 1.164383 - 1
constexpr int kRedFromV = 19531;   // 1.596027 - 1
constexpr int kGreenFromU = 12837; // 0.391762
constexpr int kGreenFromV = 26640; // 0.812968
constexpr int kBlueFromU = 565;    // 2.017232 - 2

inline int scaled(int value, int factor)
{
    return (value * factor + 0x4000) >> 15;
}

inline int saturated(int value)
{
    return std::clamp(value, -32768, 32767);
}

inline int channel(int value, int keep, int tint)
{
    const int plain = std::clamp(saturated(value + 32) >> 6, 0, 255);
    return (plain * keep + tint) >> 8;
}

void convertPixelsPlain(const uchar *ys, const uchar *us, const uchar *vs, int count, YuvRowConverter::Tint tint,
                        QRgb *out)
{
    for (int i = 0; i < count; ++i) {
        const int y = (ys[i] - 16) * 64;
        const int d = (us[i] - 128) * 64;
        const int e = (vs[i] - 128) * 64;
        const int luma = y + scaled(y, kLuma);
        const int red = saturated(luma + e + scaled(e, kRedFromV));
        const int green = saturated(luma - (scaled(d, kGreenFromU) + scaled(e, kGreenFromV)));
        const int blue = saturated(luma + 2 * d + scaled(d, kBlueFromU));
        out[i] = 0xff000000u | QRgb(channel(red, tint.keep, tint.red) << 16)
            | QRgb(channel(green, tint.keep, tint.green) << 8) | QRgb(channel(blue, tint.keep, tint.blue));
    }
}

__attribute__((target("avx2"))) inline __m256i widened(const uchar *at)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
}

// One channel of sixteen pixels from its 6-bit fixed point value: rounded,
// clamped to 0..255 and tinted.
__attribute__((target("avx2"))) inline __m256i finished(__m256i value, __m256i keep, int tint)
{
    const __m256i plain = _mm256_min_epi16(
        _mm256_max_epi16(_mm256_srai_epi16(_mm256_adds_epi16(value, _mm256_set1_epi16(32)), 6),
                         _mm256_setzero_si256()),
        _mm256_set1_epi16(255));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(plain, keep), _mm256_set1_epi16(short(tint))), 8);
}

// Sixteen pixels at a time in 16-bit lanes.
__attribute__((target("avx2"))) void convertPixelsAvx2(const uchar *ys, const uchar *us, const uchar *vs,
                                                       int count, YuvRowConverter::Tint tint, QRgb *out)
{
    const __m256i sixteen = _mm256_set1_epi16(16);
    const __m256i middle = _mm256_set1_epi16(128);
    const __m256i opaque = _mm256_set1_epi16(short(0xff00));
    const __m256i keep = _mm256_set1_epi16(short(tint.keep));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i y = _mm256_slli_epi16(_mm256_sub_epi16(widened(ys + i), sixteen), 6);
        const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(widened(us + i), middle), 6);
        const __m256i e = _mm256_slli_epi16(_mm256_sub_epi16(widened(vs + i), middle), 6);
        const __m256i luma = _mm256_add_epi16(y, _mm256_mulhrs_epi16(y, _mm256_set1_epi16(kLuma)));
        const __m256i redTerm = _mm256_add_epi16(e, _mm256_mulhrs_epi16(e, _mm256_set1_epi16(kRedFromV)));
        const __m256i greenTerm = _mm256_add_epi16(_mm256_mulhrs_epi16(d, _mm256_set1_epi16(kGreenFromU)),
                                                   _mm256_mulhrs_epi16(e, _mm256_set1_epi16(kGreenFromV)));
        const __m256i blueTerm
            = _mm256_add_epi16(_mm256_add_epi16(d, d), _mm256_mulhrs_epi16(d, _mm256_set1_epi16(kBlueFromU)));
        const __m256i red = finished(_mm256_adds_epi16(luma, redTerm), keep, tint.red);
        const __m256i green = finished(_mm256_subs_epi16(luma, greenTerm), keep, tint.green);
        const __m256i blue = finished(_mm256_adds_epi16(luma, blueTerm), keep, tint.blue);
        // 0xffRRGGBB: blue and green in the low half of each pixel, red and
        // the opaque alpha in the high one.
        const __m256i low = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
        const __m256i high = _mm256_or_si256(red, opaque);
        const __m256i first = _mm256_unpacklo_epi16(low, high);
        const __m256i second = _mm256_unpackhi_epi16(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 8),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    convertPixelsPlain(ys + i, us + i, vs + i, count - i, tint, out + i);
}

void convertPixels(const uchar *ys, const uchar *us, const uchar *vs, int count, YuvRowConverter::Tint tint,
                   QRgb *out)
{
    if (CpuFeatures::hasAvx2())
        convertPixelsAvx2(ys, us, vs, count, tint, out);
    else
        convertPixelsPlain(ys, us, vs, count, tint, out);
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
