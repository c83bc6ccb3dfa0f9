#pragma once

#include <QImage>
#include <QString>

// Pictures the program shows at start, kept as their decoded pixels so that
// the first screen pays no decoding: a 20-byte header ("KPX1", then width,
// height and bytes per line as 32-bit little-endian numbers, then the
// format, which is always premultiplied ARGB) followed by the rows. The
// build makes these files from the PNGs beside them.
class PreparedImageFile
{
public:
    static constexpr int maxSide = 8192;

    // The picture in `path`; a null image when the file is missing, is not
    // such a file or is cut short (callers then read the PNG).
    static QImage read(const QString &path);
    // Writes `image` to `path` in this form; false when it cannot.
    static bool write(const QImage &image, const QString &path);
};
