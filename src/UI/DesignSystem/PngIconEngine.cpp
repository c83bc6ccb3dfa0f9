#include "UI/DesignSystem/PngIconEngine.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

PngIconEngine::PngIconEngine(QList<File> files)
    : m_files(std::move(files))
{
    std::sort(m_files.begin(), m_files.end(), [](const File &a, const File &b) {
        return qint64(a.size.width()) * a.size.height() < qint64(b.size.width()) * b.size.height();
    });
}

QIcon PngIconEngine::icon(const QStringList &paths)
{
    QList<File> files;
    for (const QString &path : paths) {
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        const QSize size = reader.size();
        if (!size.isEmpty())
            files.append({size, path});
    }
    return files.isEmpty() ? QIcon() : QIcon(new PngIconEngine(std::move(files)));
}

const PngIconEngine::File *PngIconEngine::fileFor(const QSize &size) const
{
    if (m_files.isEmpty())
        return nullptr;
    for (const File &file : m_files) {
        if (file.size.width() >= size.width() && file.size.height() >= size.height())
            return &file;
    }
    return &m_files.last();
}

void PngIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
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
    if (!file || wanted.isEmpty())
        return {};
    QImageReader reader(file->path, "png");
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
    return new PngIconEngine(m_files);
}

bool PngIconEngine::isNull()
{
    return m_files.isEmpty();
}
