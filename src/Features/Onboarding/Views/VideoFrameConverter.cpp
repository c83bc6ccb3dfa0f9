#include "Features/Onboarding/Views/VideoFrameConverter.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>

namespace {

inline uchar clampByte(int value)
{
    return uchar(std::clamp(value, 0, 255));
}

// BT.601 limited range, in 16.16 fixed point.
inline QRgb yuvToRgb(int y, int u, int v)
{
    const int c = (y - 16) * 76309;
    const int d = u - 128;
    const int e = v - 128;
    return qRgb(clampByte((c + 104597 * e + 32768) >> 16), clampByte((c - 25675 * d - 53279 * e + 32768) >> 16),
                clampByte((c + 132201 * d + 32768) >> 16));
}

// `uStep` is 1 for separate U and V planes, 2 for interleaved UV.
QImage convert420(const uchar *yPlane, int yStride, const uchar *uPlane, const uchar *vPlane, int uvStride,
                  int uStep, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        const uchar *y = yPlane + row * yStride;
        const uchar *u = uPlane + (row / 2) * uvStride;
        const uchar *v = vPlane + (row / 2) * uvStride;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int column = 0; column < width; ++column) {
            const int chroma = (column / 2) * uStep;
            out[column] = yuvToRgb(y[column], u[chroma], v[chroma]);
        }
    }
    return image;
}

} // namespace

QImage VideoFrameConverter::toImage(const QVideoFrame &frame)
{
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const bool planar = format == QVideoFrameFormat::Format_YUV420P;
    const bool semiPlanar = format == QVideoFrameFormat::Format_NV12;
    if (!planar && !semiPlanar)
        return frame.toImage().convertToFormat(QImage::Format_RGB32);

    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    QImage image;
    const int width = mapped.width();
    const int height = mapped.height();
    if (planar && mapped.planeCount() >= 3) {
        image = convert420(mapped.bits(0), mapped.bytesPerLine(0), mapped.bits(1), mapped.bits(2),
                           mapped.bytesPerLine(1), 1, width, height);
    } else if (semiPlanar && mapped.planeCount() >= 2) {
        image = convert420(mapped.bits(0), mapped.bytesPerLine(0), mapped.bits(1), mapped.bits(1) + 1,
                           mapped.bytesPerLine(1), 2, width, height);
    }
    mapped.unmap();
    return image;
}
