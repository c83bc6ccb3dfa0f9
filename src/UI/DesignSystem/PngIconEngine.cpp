/*
 * Builds icons from PNG files of several sizes and picks one file for each size asked. icon()
 * reads each file's size from its header and drops those it cannot read, and the constructor sorts
 * the files by area, smallest first. fileFor() walks that order, so actualSize(), pixmap() and
 * paint() all settle on the same file for a given size. pixmap() reads that file afresh on every
 * call and scales it down to actualSize(); paint() asks for device pixels and centres the result.
 * Mode and state never change which file is used or how it is drawn.
 */
#include "UI/DesignSystem/PngIconEngine.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <limits>

PngIconEngine::PngIconEngine(QList<File> files)
    : m_files(std::move(files))
{
    // The area is computed in qint64 because a product such as 50000 × 50000 would overflow int.
    // fileFor() depends on this smallest-first order.
    std::sort(m_files.begin(), m_files.end(), [](const File &a, const File &b) {
        return qint64(a.size.width()) * a.size.height() < qint64(b.size.width()) * b.size.height();
    });
}

namespace {

// The size in a PNG's header (its signature, then the IHDR chunk's width and
// height, big-endian). Read by hand: any QImageReader first has Qt list
// every image plugin, which is too slow for icons made at start.
QSize pngHeaderSize(const QString &path)
{
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // There are 8 signature bytes, then the chunk length (bytes 8–11) and the type "IHDR" (bytes
    // 12–15), then the width (16–19) and the height (20–23), so 24 bytes hold everything needed.
    const QByteArray header = file.read(24);
    if (header.size() < 24 || !header.startsWith(QByteArrayView(signature, 8)) || header.mid(12, 4) != "IHDR")
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    // Each value is read as unsigned 32-bit into a qint64, so anything above INT_MAX fails the
    // range check below instead of wrapping to a negative int.
    const qint64 width = qFromBigEndian<quint32>(bytes + 16);
    const qint64 height = qFromBigEndian<quint32>(bytes + 20);
    // The format allows up to 2^31 - 1; icons never come near.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
        return {};
    return QSize(int(width), int(height));
}

} // namespace

QIcon PngIconEngine::icon(const QStringList &paths)
{
    QList<File> files;
    for (const QString &path : paths) {
        const QSize size = pngHeaderSize(path);
        // A failed read returns a default QSize(-1, -1), which is empty, so that path is skipped
        // here.
        if (!size.isEmpty())
            files.append({size, path});
    }
    // With no readable file the caller gets a null QIcon rather than an engine that has nothing to
    // draw.
    return files.isEmpty() ? QIcon() : QIcon(new PngIconEngine(std::move(files)));
}

const PngIconEngine::File *PngIconEngine::fileFor(const QSize &size) const
{
    if (m_files.isEmpty())
        return nullptr;
    // First fit on the area-sorted list. With files of 16, 32 and 64 px, a request for 20×20 gets
    // the 32 px file, and a request for 100×100 finds no file that covers it and falls back to the
    // 64 px file.
    for (const File &file : m_files) {
        if (file.size.width() >= size.width() && file.size.height() >= size.height())
            return &file;
    }
    return &m_files.last();
}

void PngIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    // Sizes are asked for in device pixels. A 16×16 rect at ratio 2 asks for a 32×32 pixmap, which
    // is then drawn into a 16×16 logical target.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    if (drawn.isNull())
        return;
    // Centred in `rect` at its own size, as QIcon draws.
    QRect target(QPoint(), drawn.size() / ratio);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, drawn);
}

QSize PngIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    const File *file = fileFor(size);
    if (!file)
        return {};
    // Never larger than asked, nor than the file; the file's shape kept.
    return file->size.width() <= size.width() && file->size.height() <= size.height()
               ? file->size
               : file->size.scaled(size, Qt::KeepAspectRatio);
}

QPixmap PngIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    const File *file = fileFor(size);
    const QSize wanted = actualSize(size, mode, state);
    // A zero or empty requested size scales to an empty size, so nothing is read.
    if (!file || wanted.isEmpty())
        return {};
    QImageReader reader(file->path, "png");
    // Turning off auto-detection keeps the reader on the PNG handler alone and skips probing the
    // other image plugins.
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != wanted)
        image = image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(std::move(image));
}

QList<QSize> PngIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const File &file : m_files)
        sizes.append(file.size);
    return sizes;
}

QString PngIconEngine::key() const
{
    return QStringLiteral("PngIconEngine");
}

QIconEngine *PngIconEngine::clone() const
{
    // The list is already sorted; the constructor sorts the copy again.
    return new PngIconEngine(m_files);
}

bool PngIconEngine::isNull()
{
    return m_files.isEmpty();
}
