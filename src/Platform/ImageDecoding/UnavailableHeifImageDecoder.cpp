/*
 * Keeps the reason it was made with and decodes nothing: every call returns a null QImage.
 */
#include "Platform/ImageDecoding/UnavailableHeifImageDecoder.h"

#include <utility>

UnavailableHeifImageDecoder::UnavailableHeifImageDecoder(QString reason)
    : m_reason(std::move(reason))
{
}

QImage UnavailableHeifImageDecoder::decode(const QByteArray &) const
{
    return {};
}
