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
// Files come from the file picker or from a drop; only their size is looked
// up here. The queue owns its documents (they are its children).
class AttachmentQueue : public QObject
{
    Q_OBJECT

public:
    explicit AttachmentQueue(QObject *parent = nullptr);

    const QList<UploadedDocument *> &documents() const noexcept { return m_documents; }
    qsizetype count() const noexcept { return m_documents.size(); }
    bool isEmpty() const noexcept { return m_documents.isEmpty(); }

    // Opens the image picker without blocking; the chosen files are queued
    // when it closes.
    void selectAndUploadDocument(QWidget *dialogParent);
    // The picker's answer: queues every chosen file in the picker's order.
    void addPickedFiles(const QList<QUrl> &urls);
    // Queues the local files of a drop whose extension is an accepted image
    // type. Items that are no local file are skipped. Always answers true.
    bool handleDrop(const QMimeData *mimeData);
    // Queues one file; nullptr when its attributes cannot be read.
    UploadedDocument *processDocument(const QUrl &url);

    // Takes every document with this id out of the queue.
    void remove(const QUuid &id);
    // Empties the queue. A receiver that still needs a document (to upload it)
    // adopts it with setParent() before control returns to the event loop;
    // documents still owned by the queue are deleted.
    void clear();

    // Whether a drag carries local files worth showing the drop overlay for.
    static bool hasFileUrls(const QMimeData *mimeData);
    static const QStringList &droppableExtensions();
    static QString pickerNameFilter();
    // The folder the picker opens in: the user's pictures, else home.
    static QString pickerStartFolder();
    // "2.1 MB", "12 KB", "512 bytes": the sizes shown in the queue's log.
    static QString fileSizeText(qint64 bytes);

Q_SIGNALS:
    void documentsChanged();

private:
    void release(UploadedDocument *document);

    QList<UploadedDocument *> m_documents;
};
