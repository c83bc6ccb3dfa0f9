#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class UploadedDocument;

// The strip of queued attachments above the composer: one card per document,
// each with a remove control, and "Uploading..." while the files go out.
class DocumentPreviewBar : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentPreviewBar(QWidget *parent = nullptr);

    void setDocuments(const QList<UploadedDocument *> &documents);
    void setUploading(bool uploading);
    bool isUploading() const noexcept { return m_uploading; }
    qsizetype cardCount() const noexcept { return m_cards.size(); }

Q_SIGNALS:
    void removeRequested(const QUuid &documentId);

private:
    QWidget *makeCard(const UploadedDocument &document);

    QHBoxLayout *m_cardsLayout;
    QLabel *m_uploadingLabel;
    QProgressBar *m_spinner;
    QList<QWidget *> m_cards;
    bool m_uploading = false;
};
