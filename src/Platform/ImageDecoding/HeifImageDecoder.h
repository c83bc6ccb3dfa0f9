#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a HEIF picture (HEIC and its kin) held in memory. Its module
// exports it; it is used from any number of threads at once. Nothing is
// thrown across the module's edge.
class HeifImageDecoder
{
public:
    HeifImageDecoder() = default;
    virtual ~HeifImageDecoder() = default;
    HeifImageDecoder(const HeifImageDecoder &) = delete;
    HeifImageDecoder &operator=(const HeifImageDecoder &) = delete;

    virtual bool isAvailable() const = 0;
    // The primary picture of `bytes`, turned as the file says. Null when the
    // bytes do not decode, or when the picture's declared size needs more
    // than Qt's image allocation limit allows (checked before decoding).
    virtual QImage decode(const QByteArray &bytes) const = 0;
};
