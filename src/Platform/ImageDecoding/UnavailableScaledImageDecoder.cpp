/*
 * Keeps the reason it was made with and decodes nothing: every call returns a null QImage.
 */
#include "Platform/ImageDecoding/UnavailableScaledImageDecoder.h"

#include <utility>

UnavailableScaledImageDecoder::UnavailableScaledImageDecoder(QString reason)
    : m_reason(std::move(reason))
{
}

QImage UnavailableScaledImageDecoder::decode(QIODevice &, int) const
{
    return {};
}
