#pragma once

#include "Platform/ImageDecoding/ScaledImageDecoder.h"

#include <QImage>
#include <QIODevice>

// Reads a picture at the size it is shown: scaled so that its shorter side is
// `shorterSide` (never enlarged) and turned as its orientation tag says. A
// JPEG goes through the decoder that scales as it decodes, so a photo of many
// megapixels never takes a large image in memory; everything else, and a
// JPEG that decoder does not take, goes through Qt's reader, scaled as far as
// the format allows.
class ScaledPictureReader
{
public:
    static QImage read(QIODevice &source, int shorterSide);
    // With the JPEG decoder given (a test's).
    static QImage read(QIODevice &source, int shorterSide, const ScaledImageDecoder &jpeg);
    // Qt's reader alone.
    static QImage readWithQt(QIODevice &source, int shorterSide);
};
