#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QToolButton;
class QVariantAnimation;
class UploadedDocument;

// One attached file in the preview bar: a thumbnail of the image (or the
// symbol of its type), the file name, and a status line that follows the
// document's upload state: its size while pending or uploaded, a progress
// bar while uploading, "Failed" when the upload failed. Hovering shows a
// remove button, never while the file uploads.
class DocumentPreviewCard : public QWidget
{
    Q_OBJECT

public:
    // The side of the square thumbnail.
    static constexpr int thumbnailSide = 60;

    explicit DocumentPreviewCard(UploadedDocument &document, QWidget *parent = nullptr);

    UploadedDocument *document() const { return m_document.data(); }

    // Whether the file's image is shown (decoded once, off the interface
    // thread); until then, and for files that are no readable image, the
    // type's symbol stands in.
    bool hasThumbnail() const noexcept { return !m_thumbnail.isNull(); }
    bool isDecodingThumbnail() const noexcept { return m_decodingThumbnail; }
    // The text of the status line: "12 KB", "50%" or "Failed".
    QString statusText() const;
    bool isHovered() const noexcept { return m_hovered; }
    QToolButton *removeButton() const noexcept { return m_removeButton; }
    // Where the card itself is drawn; the margin above and to the right
    // leaves room for the remove button that straddles its corner.
    QRect cardRect() const;

    QSize sizeHint() const override;
    // The size of every card drawn with `font`, remove button margin included.
    static QSize preferredSize(const QFont &font);

    // A square thumbnail of the image file at `path`, `side` pixels wide,
    // filled edge to edge (the longer side is cropped). The file is decoded
    // at about that size rather than in full. Null when the file is no
    // image this system can read.
    static QImage decodeThumbnail(const QString &path, int side);

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void startThumbnailDecode();
    void onStatusChanged();
    void onProgressChanged();
    void updateRemoveButton();
    void paintVisual(QPainter &painter, const QRect &slot, bool dimmed) const;
    void paintStatusLine(QPainter &painter, const QRect &slot) const;
    void paintProgress(QPainter &painter, const QRect &slot) const;
    void paintFailure(QPainter &painter, const QRect &slot) const;
    void paintCompletedMark(QPainter &painter) const;

    QPointer<UploadedDocument> m_document;
    QToolButton *m_removeButton;
    QVariantAnimation *m_progressAnimation;
    QPixmap m_thumbnail;
    double m_shownProgress = 0.0;
    bool m_hovered = false;
    bool m_decodingThumbnail = false;
};
