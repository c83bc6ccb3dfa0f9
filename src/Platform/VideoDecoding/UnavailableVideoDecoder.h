#pragma once

#include "Platform/VideoDecoding/VideoDecoder.h"

// The decoder where the system's video decoders cannot be loaded: it plays
// nothing and says why.
class UnavailableVideoDecoder final : public VideoDecoder
{
public:
    explicit UnavailableVideoDecoder(QString reason);

    bool isAvailable() const override { return false; }
    bool open(const QString &path) override;
    std::optional<DecodedVideoFrame> decodeNext(const VideoPictureFormat &format, VideoPicture &into) override;
    QString errorString() const override { return m_reason; }

private:
    QString m_reason;
};
