#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>

class QMimeData;
class QWidget;
class UploadedDocument;

// The files queued for the next chat message, in the order they were added.
// Files come from the file picker or from a drop; their contents are not read
// here, but each is opened once (without blocking) to check that the upload
// will take it: a regular file of at most 200 MB (MessageRoutes::openUploadFile).
// Only images are taken; the files a drop or a pick could not take are kept,
// with the reason, until the next drop or pick. The queue owns its documents
// (they are its children).
class AttachmentQueue : public QObject
{
    Q_OBJECT

public:
    enum class RefusalReason {
        notAnImage,
        // Gone, or it cannot be opened.
        unreadable,
        // A FIFO, a device, a folder, or a link to one of them or to a link.
        notRegularFile,
        // Over the upload's limit.
        tooLarge,
    };

    struct RefusedFile
    {
        QString fileName;
        RefusalReason reason;

        bool operator==(const RefusedFile &) const = default;
    };

    explicit AttachmentQueue(QObject *parent = nullptr);

    const QList<UploadedDocument *> &documents() const noexcept { return m_documents; }
    qsizetype count() const noexcept { return m_documents.size(); }
    bool isEmpty() const noexcept { return m_documents.isEmpty(); }

    // Opens the image picker without blocking; the chosen files are queued
    // when it closes, and `focusAfterwards` (when given and still there)
    // takes the keyboard focus back.
    void selectAndUploadDocument(QWidget *dialogParent, QWidget *focusAfterwards = nullptr);
    // The picker's answer: queues every chosen image in the picker's order.
    // A name typed into the picker can still name another kind of file.
    void addPickedFiles(const QList<QUrl> &urls);
    // Queues the local files of a drop whose extension is an accepted image
    // type. Items that are no local file are skipped. Always answers true.
    bool handleDrop(const QMimeData *mimeData);
    // Queues one file; nullptr when the upload would not take it, and then
    // `refusal` (when given) says why.
    UploadedDocument *processDocument(const QUrl &url, RefusalReason *refusal = nullptr);

    // What the latest drop or pick could not take, in its order; empty once
    // one took everything, and after clear().
    const QList<RefusedFile> &refusedFiles() const noexcept { return m_refusedFiles; }
    // Replaces them (the files a failed send handed back that cannot be
    // queued again).
    void setRefusedFiles(const QList<RefusedFile> &files);
    // One line that names the refused files and why, for the user.
    static QString refusedFilesText(const QList<RefusedFile> &files);

    // Takes every document with this id out of the queue.
    void remove(const QUuid &id);
    // Empties the queue. A receiver that still needs a document (to upload it)
    // adopts it with setParent() before control returns to the event loop;
    // documents still owned by the queue are deleted.
    void clear();

    // Whether a drag carries local files worth showing the drop overlay for.
    static bool hasFileUrls(const QMimeData *mimeData);
    // The picker's filter: the image types, in either letter case.
    static QString pickerNameFilter();
    // The folder the picker opens in: the user's pictures, else home.
    static QString pickerStartFolder();
    // A file size in decimal kilobytes or megabytes only ("Zero KB", "1 KB",
    // "3.1 MB", "2,500 MB"), as the cards and the log show it.
    static QString fileSizeText(qint64 bytes);

Q_SIGNALS:
    void documentsChanged();
    void refusedFilesChanged();

private:
    enum class Source { drop, picker };

    // Queues the files of one drop or pick and keeps what it refused.
    void addFiles(const QList<QUrl> &urls, Source source);
    void release(UploadedDocument *document);

    QList<UploadedDocument *> m_documents;
    QList<RefusedFile> m_refusedFiles;
};
