#pragma once

#include <QImage>
#include <QIODevice>

// A decoder that scales a picture while it decodes it, so that what it holds
// at any time is about the size of the result, never the picture's own size.
// Its module exports it; it is used from any number of threads at once.
// Nothing is thrown across the module's edge.
class ScaledImageDecoder
{
public:
    ScaledImageDecoder() = default;
    virtual ~ScaledImageDecoder() = default;
    ScaledImageDecoder(const ScaledImageDecoder &) = delete;
    ScaledImageDecoder &operator=(const ScaledImageDecoder &) = delete;

    virtual bool isAvailable() const = 0;
    // The picture in `source`, scaled so that its shorter side is
    // `shorterSide` (never enlarged) and turned as its orientation tag says.
    // Null when the decoder cannot read it (a picture of a kind it does not
    // take, a broken one): `source` may then have been read from.
    virtual QImage decode(QIODevice &source, int shorterSide) const = 0;
};
