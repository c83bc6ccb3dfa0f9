/*
 * Decoder that refuses every file and every frame, reporting the reason it was made with as its
 * error for both.
 */
#include "Platform/VideoDecoding/UnavailableVideoDecoder.h"

UnavailableVideoDecoder::UnavailableVideoDecoder(QString reason)
    : m_reason(std::move(reason))
{
}

bool UnavailableVideoDecoder::open(const QString &)
{
    return false;
}

std::optional<DecodedVideoFrame> UnavailableVideoDecoder::decodeNext(const VideoPictureFormat &, VideoPicture &)
{
    return std::nullopt;
}
