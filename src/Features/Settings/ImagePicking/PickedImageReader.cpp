#include "Features/Settings/ImagePicking/PickedImageReader.h"

#include "Platform/ImageDecoding/HeifFileType.h"
#include "Platform/ImageDecoding/HeifImageDecoderFactory.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

// The start of a file is enough to tell HEIF; the rest is read only then.
constexpr qint64 kHeadBytes = 256;

QImage readWithQt(QIODevice &device)
{
    QImageReader reader(&device);
    // The content decides, never the name: a text file called ".png" is not
    // a picture.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage readHeif(const QByteArray &bytes)
{
    return HeifImageDecoderFactory::heif()->decode(bytes);
}

} // namespace

QImage PickedImageReader::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (QImage image = readWithQt(file); !image.isNull())
        return image;
    if (!file.seek(0))
        return {};
    if (!HeifFileType::matches(file.peek(kHeadBytes)))
        return {};
    return readHeif(file.readAll());
}

QImage PickedImageReader::read(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (QImage image = readWithQt(buffer); !image.isNull())
        return image;
    if (!HeifFileType::matches(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), kHeadBytes))))
        return {};
    return readHeif(bytes);
}
