#include "Features/Chat/AttachmentQueue.h"

#include "Features/Chat/UploadedDocument.h"
#include "Foundation/Logging/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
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

QString AttachmentQueue::pickerNameFilter()
{
    QStringList patterns;
    for (const QString &type : UploadedDocument::imageFileTypes())
        patterns << QStringLiteral("*.") + type << QStringLiteral("*.") + type.toUpper();
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString AttachmentQueue::fileSizeText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    // Decimal units and English digit grouping, like every other text here.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // A file that is not empty never reads as nothing.
    const qint64 kilobytes = std::max<qint64>(1, qRound64(double(bytes) / 1000.0));
    if (kilobytes < 1000)
        return english.toString(kilobytes) + QStringLiteral(" KB");
    QString megabytes = english.toString(double(bytes) / 1'000'000.0, 'f', 1);
    if (megabytes.endsWith(QLatin1String(".0")))
        megabytes.chop(2);
    return megabytes + QStringLiteral(" MB");
}

QString AttachmentQueue::refusedFilesText(const QList<RefusedFile> &files)
{
    if (files.isEmpty())
        return {};
    const auto notAnImage = [](const RefusedFile &file) { return file.reason == RefusalReason::notAnImage; };
    const bool allNotImages = std::all_of(files.cbegin(), files.cend(), notAnImage);
    const bool noneNotImages = std::none_of(files.cbegin(), files.cend(), notAnImage);

    QStringList names;
    for (const RefusedFile &file : files) {
        if (allNotImages || noneNotImages)
            names.append(file.fileName);
        else if (notAnImage(file))
            names.append(file.fileName + QStringLiteral(" (not an image)"));
        else
            names.append(file.fileName + QStringLiteral(" (can't be read)"));
    }
    const QString listed = names.join(QStringLiteral(", "));
    if (allNotImages)
        return QStringLiteral("Couldn't attach %1: only images can be attached").arg(listed);
    if (noneNotImages) {
        return files.size() == 1 ? QStringLiteral("Couldn't attach %1: the file can't be read").arg(listed)
                                 : QStringLiteral("Couldn't attach %1: the files can't be read").arg(listed);
    }
    return QStringLiteral("Couldn't attach %1").arg(listed);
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
    addFiles(urls, Source::picker);
}

bool AttachmentQueue::handleDrop(const QMimeData *mimeData)
{
    if (!mimeData || !mimeData->hasUrls())
        return true;
    addFiles(mimeData->urls(), Source::drop);
    return true;
}

void AttachmentQueue::addFiles(const QList<QUrl> &urls, Source source)
{
    QList<RefusedFile> refused;
    for (const QUrl &url : urls) {
        // A drop may carry web links beside files; they are no attachment.
        if (source == Source::drop && !url.isLocalFile())
            continue;
        const QString extension = extensionOf(url).toLower();
        if (!UploadedDocument::imageFileTypes().contains(extension)) {
            KLOG_WARNING(Chat, QStringLiteral("Unsupported file type: %1").arg(extension));
            refused.append({lastComponent(url), RefusalReason::notAnImage});
            continue;
        }
        if (!processDocument(url))
            refused.append({lastComponent(url), RefusalReason::unreadable});
    }
    setRefusedFiles(refused);
}

void AttachmentQueue::setRefusedFiles(const QList<RefusedFile> &files)
{
    if (m_refusedFiles == files)
        return;
    m_refusedFiles = files;
    Q_EMIT refusedFilesChanged();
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
    setRefusedFiles({});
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
