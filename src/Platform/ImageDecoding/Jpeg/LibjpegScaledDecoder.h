#pragma once

#include "Platform/ImageDecoding/ScaledImageDecoder.h"

// Decodes a JPEG row by row at libjpeg's nearest larger scale (down to an
// eighth of each side) and averages the rows into the result as they come,
// so nothing of the picture's own size is ever held: a 50-megapixel photo
// shown at 440 pixels costs a few rows and the result. CMYK pictures are
// left to Qt's reader.
class LibjpegScaledDecoder final : public ScaledImageDecoder
{
public:
    bool isAvailable() const override { return true; }
    QImage decode(QIODevice &source, int shorterSide) const override;

    // The EXIF orientation (1 to 8) in an APP1 segment's data, or 1.
    static int exifOrientation(const unsigned char *data, size_t length);
    // `image` turned as EXIF orientation `orientation` says.
    static QImage oriented(const QImage &image, int orientation);
};
