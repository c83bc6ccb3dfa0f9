#include "Platform/VideoEncoding/UnavailableVideoChunkWriter.h"

UnavailableVideoChunkWriter::UnavailableVideoChunkWriter(QString reason)
    : m_reason(std::move(reason))
{
}

bool UnavailableVideoChunkWriter::open(const QString &, int, int)
{
    return false;
}

bool UnavailableVideoChunkWriter::appendFrame(const QImage &, qint64)
{
    return false;
}
