#pragma once

#include "Platform/ImageDecoding/ScaledImageDecoder.h"

#include <QString>

#include <memory>

// Makes the JPEG decoder that scales as it decodes. libjpeg lives in a module
// of its own, loaded with the first decoder and kept from then on, so the
// program maps it only once it shows a picture. Where the module cannot be
// loaded, the decoder is an `UnavailableScaledImageDecoder`, and that is
// logged once.
class ScaledImageDecoderFactory
{
public:
    // The program's one JPEG decoder, made on first use.
    static std::shared_ptr<const ScaledImageDecoder> jpeg();
    static std::shared_ptr<const ScaledImageDecoder> create(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-image-jpeg.so`, beside the
    // program's own `bin` folder (in the build tree and installed alike).
    static QString jpegModulePath();
};
