#pragma once

#include <QByteArrayView>

// Tells a HEIF file (HEIC and its kin) by its first box, without libheif:
// an ISO-BMFF "ftyp" box whose major or a compatible brand is one of
// HEIF's still-image or sequence brands.
class HeifFileType
{
public:
    HeifFileType() = delete;

    // `head` is the start of the file; the first 64 bytes are enough for
    // every file seen in practice, and more is read when given.
    static bool matches(QByteArrayView head);
};
