#pragma once

#include "Platform/ImageDecoding/HeifImageDecoder.h"

// HEIF through libheif: the primary picture, decoded to 8-bit RGB(A) with
// the file's rotation and mirroring applied.
class LibheifImageDecoder final : public HeifImageDecoder
{
public:
    LibheifImageDecoder();
    ~LibheifImageDecoder() override;

    bool isAvailable() const override { return true; }
    QImage decode(const QByteArray &bytes) const override;
};
