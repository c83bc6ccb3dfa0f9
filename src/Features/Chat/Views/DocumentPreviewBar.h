#pragma once

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class DocumentPreviewCard;
class FadeTransition;
class QFrame;
class QHBoxLayout;
class QScrollArea;
class UploadedDocument;

// The strip of queued attachments above the composer: one card per
// document, in the queue's order, led by an "Uploading..." pill while the
// files of a sent message go out. A card stays as long as its document is
// listed, so its thumbnail is decoded once.
class DocumentPreviewBar : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentPreviewBar(QWidget *parent = nullptr);

    void setDocuments(const QList<UploadedDocument *> &documents);
    void setUploading(bool uploading);
    bool isUploading() const noexcept { return m_uploading; }
    qsizetype cardCount() const noexcept { return m_cards.size(); }
    // The cards in the order they are shown.
    QList<DocumentPreviewCard *> cards() const;
    QWidget *uploadingPill() const;

Q_SIGNALS:
    // A card's remove button: every entry with this id is to go.
    void removeRequested(const QUuid &documentId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DocumentPreviewCard *makeCard(UploadedDocument &document);

    QScrollArea *m_scroll;
    QHBoxLayout *m_row;
    QFrame *m_pill;
    FadeTransition *m_pillFade;
    // Keyed by the document, not its id: the same id never stands twice,
    // but a document handed back is a new object.
    QHash<UploadedDocument *, DocumentPreviewCard *> m_cards;
    QList<UploadedDocument *> m_order;
    bool m_uploading = false;
};
