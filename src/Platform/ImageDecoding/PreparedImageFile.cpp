/*
 * Reads and writes a raw pixel file made of a 20-byte little-endian header followed by the
 * unpadded rows of a premultiplied ARGB picture. read checks every header field and the exact file
 * length before allocating anything, then fills the QImage's buffer in one read. write converts
 * any image to that format, then writes the header and each row.
 */
#include "Platform/ImageDecoding/PreparedImageFile.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'K', 'P', 'X', '1'};
constexpr qint64 kHeaderBytes = 20;
constexpr quint32 kFormat = QImage::Format_ARGB32_Premultiplied;

} // namespace

QImage PreparedImageFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::array<char, kHeaderBytes> header{};
    if (file.read(header.data(), kHeaderBytes) != kHeaderBytes || std::memcmp(header.data(), kMagic, 4) != 0)
        return {};
    const auto field = [&header](int index) { return qFromLittleEndian<quint32>(header.data() + 4 + 4 * index); };
    const quint32 width = field(0);
    const quint32 height = field(1);
    const quint32 bytesPerLine = field(2);
    // The length check is exact. A 100 by 50 picture needs 400 bytes a line and 20 + 50 × 400 =
    // 20020 bytes, so a cut-short or padded file is refused. maxSide keeps width * 4 well within
    // quint32.
    if (field(3) != kFormat || width == 0 || height == 0 || width > maxSide || height > maxSide
        || bytesPerLine != width * 4 || file.size() != kHeaderBytes + qint64(height) * bytesPerLine)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    // The single read below fills image.bits() as one block, which holds only if the QImage's
    // stride equals the file's bytes per line.
    if (image.isNull() || image.bytesPerLine() != qsizetype(bytesPerLine))
        return {};
    // Straight into the picture's own rows: the file is read once.
    const qint64 bytes = qint64(height) * bytesPerLine;
    if (file.read(reinterpret_cast<char *>(image.bits()), bytes) != bytes)
        return {};
    return image;
}

bool PreparedImageFile::write(const QImage &image, const QString &path)
{
    if (image.isNull() || image.width() > maxSide || image.height() > maxSide)
        return false;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto bytesPerLine = quint32(pixels.width() * 4);
    QByteArray header(kMagic, 4);
    for (const quint32 value : {quint32(pixels.width()), quint32(pixels.height()), bytesPerLine, kFormat}) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        header.append(bytes, 4);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(header) != header.size())
        return false;
    for (int y = 0; y < pixels.height(); ++y) {
        if (file.write(reinterpret_cast<const char *>(pixels.constScanLine(y)), bytesPerLine) != qint64(bytesPerLine))
            return false;
    }
    return file.flush();
}
