#pragma once

#include "Platform/ImageDecoding/HeifImageDecoder.h"

#include <QString>

#include <memory>

// Makes the HEIF decoder. libheif (and the codecs behind it) lives in a
// module of its own, loaded with the first HEIF picture and kept from then
// on, so the program maps it only once someone picks such a picture. Where
// the module cannot be loaded the decoder is an `UnavailableHeifImageDecoder`,
// and that is logged once.
class HeifImageDecoderFactory
{
public:
    // The program's one HEIF decoder, made on first use.
    static std::shared_ptr<const HeifImageDecoder> heif();
    static std::shared_ptr<const HeifImageDecoder> create(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-image-heif.so`, beside the
    // program's own `bin` folder (in the build tree and installed alike).
    static QString heifModulePath();
};
