#include "Features/Chat/AttachmentQueue.h"

#include "Features/Chat/UploadedDocument.h"
#include "Foundation/Logging/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace {

// The file's path without a trailing separator, so that a folder still has a
// last component.
QString localPath(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString lastComponent(const QUrl &url)
{
    return QFileInfo(localPath(url)).fileName();
}

QString extensionOf(const QUrl &url)
{
    return QFileInfo(localPath(url)).suffix();
}

} // namespace

AttachmentQueue::AttachmentQueue(QObject *parent)
    : QObject(parent)
{
}

const QStringList &AttachmentQueue::droppableExtensions()
{
    static const QStringList extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("tiff"),
        QStringLiteral("bmp"),
    };
    return extensions;
}

QString AttachmentQueue::pickerNameFilter()
{
    // The picker also offers SVG and the short TIFF spelling, which a drop
    // does not take.
    return QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.heic *.heif *.webp *.tiff *.tif *.bmp *.svg)");
}

QString AttachmentQueue::fileSizeText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    const double kilo = double(bytes) / 1000.0;
    if (kilo < 999.5)
        return QStringLiteral("%1 KB").arg(qRound64(kilo));
    const double mega = kilo / 1000.0;
    if (mega < 999.95)
        return QStringLiteral("%1 MB").arg(QString::number(mega, 'f', 1));
    return QStringLiteral("%1 GB").arg(QString::number(mega / 1000.0, 'f', 2));
}

bool AttachmentQueue::hasFileUrls(const QMimeData *mimeData)
{
    if (!mimeData || !mimeData->hasUrls())
        return false;
    const QList<QUrl> urls = mimeData->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

void AttachmentQueue::selectAndUploadDocument(QWidget *dialogParent)
{
    KLOG_INFO(Attachment, QStringLiteral("📎 Opening file selection dialog"));
    auto *dialog = new QFileDialog(dialogParent, QStringLiteral("Select images to upload"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(pickerNameFilter());
    dialog->setDirectory(pickerStartFolder());
    connect(dialog, &QFileDialog::accepted, this, [this, dialog] { addPickedFiles(dialog->selectedUrls()); });
    connect(dialog, &QFileDialog::rejected, this,
            [] { KLOG_INFO(Attachment, QStringLiteral("📎 File selection cancelled")); });
    dialog->open();
}

QString AttachmentQueue::pickerStartFolder()
{
    // Where people keep pictures, not wherever the program was started from.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void AttachmentQueue::addPickedFiles(const QList<QUrl> &urls)
{
    KLOG_INFO(Attachment, QStringLiteral("📎 Selected %1 files").arg(urls.size()));
    for (const QUrl &url : urls)
        processDocument(url);
}

bool AttachmentQueue::handleDrop(const QMimeData *mimeData)
{
    if (!mimeData || !mimeData->hasUrls())
        return true;
    const QList<QUrl> urls = mimeData->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString extension = extensionOf(url).toLower();
        if (droppableExtensions().contains(extension))
            processDocument(url);
        else
            KLOG_WARNING(Chat, QStringLiteral("Unsupported file type: %1").arg(extension));
    }
    return true;
}

UploadedDocument *AttachmentQueue::processDocument(const QUrl &url)
{
    const QString fileName = lastComponent(url);
    KLOG_INFO(Attachment, QStringLiteral("📄 Processing document: %1").arg(fileName));

    const QFileInfo info(localPath(url));
    if (!url.isLocalFile() || !info.exists()) {
        KLOG_ERROR(Chat, QStringLiteral("Failed to process document: The file “%1” doesn’t exist.").arg(fileName));
        return nullptr;
    }
    const qint64 size = info.isFile() ? info.size() : 0;
    KLOG_INFO(Attachment, QStringLiteral("📊 File details - Name: %1, Size: %2 bytes").arg(fileName).arg(size));

    auto *document =
        new UploadedDocument(fileName, size, extensionOf(url), url, QDateTime::currentDateTime(), this);
    m_documents.append(document);
    KLOG_INFO(Attachment, QStringLiteral("✅ Document added to queue: %1 (%2). Total queued: %3")
                              .arg(fileName, fileSizeText(size))
                              .arg(m_documents.size()));
    Q_EMIT documentsChanged();
    return document;
}

void AttachmentQueue::remove(const QUuid &id)
{
    QList<UploadedDocument *> removed;
    m_documents.removeIf([&](UploadedDocument *document) {
        if (document->id() != id)
            return false;
        removed.append(document);
        return true;
    });
    if (removed.isEmpty())
        return;
    for (UploadedDocument *document : std::as_const(removed))
        release(document);
    Q_EMIT documentsChanged();
}

void AttachmentQueue::clear()
{
    if (m_documents.isEmpty())
        return;
    const QList<UploadedDocument *> documents = std::exchange(m_documents, {});
    for (UploadedDocument *document : documents)
        release(document);
    Q_EMIT documentsChanged();
}

void AttachmentQueue::release(UploadedDocument *document)
{
    // Deferred: the views that show the card may still be handling its click.
    if (document->parent() == this)
        document->deleteLater();
}
