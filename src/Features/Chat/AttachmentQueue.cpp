/*
 * Keeps the ordered list of images queued for the next chat message and the list of files the
 * latest drop or pick refused. A drop and a pick both pass through addFiles, which filters by
 * extension and hands each remaining file to processDocument. processDocument opens the file
 * through MessageRoutes::openUploadFile and, if it opens, creates an UploadedDocument owned by the
 * queue and appends it. The refusals gathered along the way replace the refused list in a single
 * setRefusedFiles call. remove and clear give documents to release, which deletes only those the
 * queue still parents; both signals fire only when their list actually changes.
 */
#include "Features/Chat/AttachmentQueue.h"

#include "API/Backend/MessageRoutes.h"
#include "Features/Chat/UploadedDocument.h"
#include "Foundation/Logging/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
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
    // QFileInfo::suffix takes only the text after the last dot, so "photo.tar.png" yields "png"
    // and a name without a dot yields an empty string.
    return QFileInfo(localPath(url)).suffix();
}

using RefusalReason = AttachmentQueue::RefusalReason;

// Turns a refusal back into the reader's problem so MessageRoutes can word it. notAnImage and
// unreadable have no counterpart and fall to unreadable, though the two callers below answer
// notAnImage before they get here.
RegularFileReader::Problem fileProblem(RefusalReason reason)
{
    switch (reason) {
    case RefusalReason::notRegularFile: return RegularFileReader::Problem::notRegularFile;
    case RefusalReason::tooLarge: return RegularFileReader::Problem::tooLarge;
    default: return RegularFileReader::Problem::unreadable;
    }
}

// The reverse mapping. missing and every other problem collapse into unreadable, which is why the
// header describes that reason as gone or unopenable.
RefusalReason refusalReason(RegularFileReader::Problem problem)
{
    switch (problem) {
    case RegularFileReader::Problem::notRegularFile: return RefusalReason::notRegularFile;
    case RegularFileReader::Problem::tooLarge: return RefusalReason::tooLarge;
    default: return RefusalReason::unreadable;
    }
}

// Why `count` files were refused, after "Couldn't attach <names>: ".
QString reasonSentence(RefusalReason reason, qsizetype count)
{
    if (reason == RefusalReason::notAnImage)
        return QStringLiteral("only images can be attached");
    return MessageRoutes::refusalReason(fileProblem(reason), count);
}

// The same, short, beside one name in a list of several reasons.
QString reasonLabel(RefusalReason reason)
{
    if (reason == RefusalReason::notAnImage)
        return QStringLiteral("not an image");
    return MessageRoutes::refusalLabel(fileProblem(reason));
}

// Where processDocument logs why it refused a file, as the file system's
// own error descriptions read.
QString refusalLogText(RegularFileReader::Problem problem, const QString &fileName)
{
    // The 200 MB figure in the tooLarge text is a literal here, separate from the reader's own
    // limit.
    switch (problem) {
    case RegularFileReader::Problem::missing:
        return QStringLiteral("The file “%1” doesn’t exist.").arg(fileName);
    case RegularFileReader::Problem::notRegularFile:
        return QStringLiteral("The file “%1” isn’t a regular file.").arg(fileName);
    case RegularFileReader::Problem::tooLarge:
        return QStringLiteral("The file “%1” is larger than 200 MB.").arg(fileName);
    default:
        return QStringLiteral("The file “%1” couldn’t be opened.").arg(fileName);
    }
}

} // namespace

AttachmentQueue::AttachmentQueue(QObject *parent)
    : QObject(parent)
{
}

// Each type appears as written and in upper case. For example, types "png" and "jpg" give "Images
// (*.png *.PNG *.jpg *.JPG)".
QString AttachmentQueue::pickerNameFilter()
{
    QStringList patterns;
    for (const QString &type : UploadedDocument::imageFileTypes())
        patterns << QStringLiteral("*.") + type << QStringLiteral("*.") + type.toUpper();
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString AttachmentQueue::fileSizeText(qint64 bytes)
{
    // Zero and negative sizes both read "Zero KB".
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    // Decimal units and English digit grouping, like every other text here.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // A file that is not empty never reads as nothing.
    const qint64 kilobytes = std::max<qint64>(1, qRound64(double(bytes) / 1000.0));
    // Example: 1 byte rounds to 0 and is lifted to 1 KB; 999,499 bytes give 999 KB; 999,500 bytes
    // round up to 1000 and fall through to megabytes. There 0.9995 formats as "1.0", which loses
    // its ".0" and reads "1 MB", while 3,140,000 bytes read "3.1 MB".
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
    // One reason for all: said once; several: beside each name.
    const RefusalReason first = files.first().reason;
    // Example: a.png and b.png both tooLarge give "Couldn't attach a.png, b.png: " followed by the
    // MessageRoutes sentence for a count of 2. a.png tooLarge with b.gif notAnImage instead gives
    // "Couldn't attach a.png (<label>), b.gif (not an image)" with no trailing sentence.
    const bool oneReason = std::all_of(files.cbegin(), files.cend(),
                                       [first](const RefusedFile &file) { return file.reason == first; });
    QStringList names;
    for (const RefusedFile &file : files)
        names.append(oneReason ? file.fileName : file.fileName + QStringLiteral(" (%1)").arg(reasonLabel(file.reason)));
    const QString listed = names.join(QStringLiteral(", "));
    if (oneReason)
        return QStringLiteral("Couldn't attach %1: %2").arg(listed, reasonSentence(first, files.size()));
    return QStringLiteral("Couldn't attach %1").arg(listed);
}

bool AttachmentQueue::hasFileUrls(const QMimeData *mimeData)
{
    if (!mimeData || !mimeData->hasUrls())
        return false;
    const QList<QUrl> urls = mimeData->urls();
    // Only local-file URLs count, so a drag of web links alone shows no overlay, while a mix of
    // links and files does.
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

void AttachmentQueue::selectAndUploadDocument(QWidget *dialogParent, QWidget *focusAfterwards)
{
    KLOG_INFO(Attachment, QStringLiteral("📎 Opening file selection dialog"));
    // open() rather than exec() makes this return at once. The result arrives through the dialog's
    // signals, WA_DeleteOnClose frees the dialog once it closes, and every connection uses this
    // queue as context, so they end if the queue is destroyed first.
    auto *dialog = new QFileDialog(dialogParent, QStringLiteral("Select images to upload"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(pickerNameFilter());
    dialog->setDirectory(pickerStartFolder());
    connect(dialog, &QFileDialog::accepted, this, [this, dialog] { addPickedFiles(dialog->selectedUrls()); });
    connect(dialog, &QFileDialog::rejected, this,
            [] { KLOG_INFO(Attachment, QStringLiteral("📎 File selection cancelled")); });
    // The menu that opened the picker is gone by now: without this the
    // window would hand the focus to its first control.
    connect(dialog, &QFileDialog::finished, this, [focus = QPointer<QWidget>(focusAfterwards)] {
        // The QPointer turns null if the widget is destroyed while the picker is open, so a null
        // or vanished focus target is skipped.
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    });
    dialog->open();
}

QString AttachmentQueue::pickerStartFolder()
{
    // Where people keep pictures, not wherever the program was started from.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A Pictures path that is reported but is not an existing folder also falls back to home.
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
    // Always answers true, even for data without URLs. A drop that carries URLs always ends in
    // setRefusedFiles, so a fully accepted drop clears earlier refusals; a drop without URLs
    // leaves them as they were.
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
        // The extension is lower-cased before the lookup, so "IMG.JPEG" and "img.jpeg" are treated
        // alike. Only the name is checked here, not the file's contents.
        const QString extension = extensionOf(url).toLower();
        if (!UploadedDocument::imageFileTypes().contains(extension)) {
            KLOG_WARNING(Chat, QStringLiteral("Unsupported file type: %1").arg(extension));
            refused.append({lastComponent(url), RefusalReason::notAnImage});
            continue;
        }
        // A default reason, in case processDocument does not set one.
        RefusalReason reason = RefusalReason::unreadable;
        if (!processDocument(url, &reason))
            refused.append({lastComponent(url), reason});
    }
    setRefusedFiles(refused);
}

void AttachmentQueue::setRefusedFiles(const QList<RefusedFile> &files)
{
    // The defaulted operator== compares name and reason in order, so the same refusals arriving
    // again emit nothing.
    if (m_refusedFiles == files)
        return;
    m_refusedFiles = files;
    Q_EMIT refusedFilesChanged();
}

UploadedDocument *AttachmentQueue::processDocument(const QUrl &url, RefusalReason *refusal)
{
    // processDocument does no extension check of its own; that filter lives in addFiles, so a
    // direct caller can queue any file the reader accepts. Nothing rejects a URL that is already
    // queued, so adding it twice queues two documents.
    const QString fileName = lastComponent(url);
    KLOG_INFO(Attachment, QStringLiteral("📄 Processing document: %1").arg(fileName));

    // Opened and closed again at once: the same check the upload makes when
    // the message is sent, so a file it would refuse is never queued.
    const RegularFileReader file = MessageRoutes::openUploadFile(url.isLocalFile() ? localPath(url) : QString());
    if (!file.isOpen()) {
        KLOG_ERROR(Chat, QStringLiteral("Failed to process document: ") + refusalLogText(file.problem(), fileName));
        if (refusal)
            *refusal = refusalReason(file.problem());
        return nullptr;
    }
    // The size is taken from the reader that passed the check, not from a separate lookup.
    const qint64 size = file.size();
    KLOG_INFO(Attachment, QStringLiteral("📊 File details - Name: %1, Size: %2 bytes").arg(fileName).arg(size));

    // The queue is the parent, and release later tests exactly that to decide whether the queue
    // still owns the document.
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
    // Matches are collected and released only after removeIf has updated the list, so
    // documentsChanged sees the list without them. An id that matches nothing emits no signal.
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
    // Refusals are cleared even when no documents are queued, so clearing an empty queue can still
    // emit refusedFilesChanged.
    setRefusedFiles({});
    if (m_documents.isEmpty())
        return;
    // std::exchange empties m_documents before any release, so the list is already empty when
    // documentsChanged fires.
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
