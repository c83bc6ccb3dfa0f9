#pragma once

#include <QColor>
#include <QRgb>
#include <QtGlobal>

#include <vector>

// Turns one row of 4:2:0 video pixels into RGB with a tint laid over it
// (BT.601 limited range, 16.16 fixed point), in vectorised loops.
class YuvRowConverter
{
public:
    // A gradient's colour at one row: its premultiplied colour and the share
    // (0..256) of the video's own colour that stays.
    struct Tint
    {
        int red = 0;
        int green = 0;
        int blue = 0;
        int keep = 256;

        // The gradient from `top` to `bottom` at `t` (0..1) of the way down.
        static Tint at(const QColor &top, const QColor &bottom, double t);
    };

    // `count` pixels from `y`, their chroma one sample for two pixels in `u`
    // and `v`, the first pixel `chromaLeft` (0 or 1) pixels into its pair.
    void convert(const uchar *y, const uchar *u, const uchar *v, int chromaLeft, int count, Tint tint, QRgb *out);

private:
    std::vector<uchar> m_us; // the chroma laid out one sample a pixel
    std::vector<uchar> m_vs;
};
