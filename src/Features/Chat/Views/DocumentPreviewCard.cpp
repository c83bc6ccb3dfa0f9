/*
 * Draws one queued attachment as a card. The card shows a thumbnail or a file-type symbol, the
 * file name elided in the middle, and a status line: the size, an animated progress bar with its
 * percentage, or a failure mark. A check appears in the corner once the upload completes. The
 * widget is larger than the card by an overhang at the top and right, so the remove button, shown
 * only on hover, can sit across the corner. A status change rechecks the remove button, and a
 * progress change animates the bar from its shown value to the new one over 200 ms. An image's
 * thumbnail is decoded once, off the GUI thread.
 */
#include "Features/Chat/Views/DocumentPreviewCard.h"

#include "Features/Chat/Views/ChatImageView.h"

#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/UploadedDocument.h"
#include "Platform/ImageDecoding/ScaledPictureReader.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QEnterEvent>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 12;
constexpr int itemSpacing = 8;
constexpr int nameMaxWidth = 80;
// 16 + 80 + 16 = 112 pixels.
constexpr int cardWidth = horizontalPadding + nameMaxWidth + horizontalPadding;
constexpr int statusLineHeight = 18;
constexpr int symbolSize = 24;
constexpr int removeButtonSize = 16;
// The remove button is moved this far right and up from the card's corner.
constexpr int removeButtonOverhang = 8;
constexpr int progressBarWidth = 60;
constexpr int progressBarHeight = 4;
constexpr int cornerMarkSize = 14;
constexpr int progressAnimationMs = 200;

// Function-local statics, built on first use and shared by every card.
const QColor &failureRed()
{
    static const QColor red(255, 69, 58);
    return red;
}

const QColor &completedGreen()
{
    static const QColor green(48, 209, 88);
    return green;
}

QFont pixelFont(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Writers keep the progress within 0...1; anything else is drawn clamped.
double clampedProgress(double progress)
{
    // NaN or infinity draws as 0; a value such as 1.3 draws as 1.
    if (!std::isfinite(progress))
        return 0.0;
    return std::clamp(progress, 0.0, 1.0);
}

// A symbol drawn on a dark disc, so that it reads on any thumbnail.
QPixmap symbolOnDisc(const QString &symbol, const QColor &color, const QColor &disc, int size, qreal ratio)
{
    // The pixmap is sized in device pixels: 16 at a ratio of 2 gives 32 × 32, drawn at 16 logical
    // pixels.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    // The disc is inset by a pixel on each side, so it is 2 pixels smaller than the symbol.
    painter.drawEllipse(QRectF(0, 0, size, size).adjusted(1, 1, -1, -1));
    painter.drawPixmap(0, 0, SymbolIcon::pixmap(symbol, color, size, ratio));
    return pixmap;
}

} // namespace

DocumentPreviewCard::DocumentPreviewCard(UploadedDocument &document, QWidget *parent)
    : QWidget(parent)
    , m_document(&document)
    , m_removeButton(new QToolButton(this))
    , m_progressAnimation(new QVariantAnimation(this))
    , m_shownProgress(clampedProgress(document.uploadProgress()))
{
    setObjectName(u"DocumentPreviewCard"_s);
    setAttribute(Qt::WA_Hover);
    setToolTip(document.fileName());
    // The size comes from the font at construction; later font changes do not resize the card.
    setFixedSize(sizeHint());

    // Renders the remove icon for the sharper of the widget's and the application's pixel ratios.
    const qreal ratio = std::max(devicePixelRatioF(), qApp->devicePixelRatio());
    m_removeButton->setObjectName(u"removeButton"_s);
    m_removeButton->setToolTip(u"Remove"_s);
    m_removeButton->setCursor(Qt::PointingHandCursor);
    m_removeButton->setFocusPolicy(Qt::NoFocus);
    m_removeButton->setAutoRaise(true);
    m_removeButton->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0; }"_s);
    m_removeButton->setIconSize(QSize(removeButtonSize, removeButtonSize));
    m_removeButton->setIcon(QIcon(symbolOnDisc(u"xmark.circle.fill"_s, KestrinTheme::withOpacity(Qt::white, 0.8), QColor(0, 0, 0, 204),
                                               removeButtonSize, ratio)));
    m_removeButton->setFixedSize(removeButtonSize, removeButtonSize);
    const QRect card = cardRect();
    // With a card width of 112, the button's x is 112 − 16 + 8 = 104, so it spans 104 to 119 in a
    // 120-wide widget. Its y is 8 − 8 = 0.
    m_removeButton->move(card.right() + 1 - removeButtonSize + removeButtonOverhang,
                         card.top() - removeButtonOverhang);
    m_removeButton->hide();
    // The click is forwarded straight out as removeRequested.
    connect(m_removeButton, &QToolButton::clicked, this, &DocumentPreviewCard::removeRequested);

    m_progressAnimation->setDuration(progressAnimationMs);
    m_progressAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(m_progressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownProgress = value.toDouble();
        update();
    });

    connect(&document, &UploadedDocument::uploadStatusChanged, this, &DocumentPreviewCard::onStatusChanged);
    connect(&document, &UploadedDocument::uploadProgressChanged, this, &DocumentPreviewCard::onProgressChanged);

    // Other files have no thumbnail and draw their type symbol instead.
    if (document.isImage())
        startThumbnailDecode();
}

QRect DocumentPreviewCard::cardRect() const
{
    // The card is the widget minus the top overhang. It starts at x 0, and the right overhang lies
    // beyond its 112-pixel width.
    return QRect(0, removeButtonOverhang, cardWidth, sizeHint().height() - removeButtonOverhang);
}

QSize DocumentPreviewCard::sizeHint() const
{
    return preferredSize(font());
}

QSize DocumentPreviewCard::preferredSize(const QFont &font)
{
    const int nameHeight = QFontMetrics(pixelFont(font, 11)).height();
    const int cardHeight = verticalPadding + thumbnailSide + itemSpacing + nameHeight + itemSpacing
                         + statusLineHeight + verticalPadding;
    // Adds the overhang to both dimensions, which is room for the remove button outside the card's
    // corner.
    return QSize(cardWidth + removeButtonOverhang, cardHeight + removeButtonOverhang);
}

QString DocumentPreviewCard::statusText() const
{
    if (!m_document)
        return {};
    switch (m_document->uploadStatus()) {
    case UploadedDocument::UploadStatus::uploading:
        // Truncates rather than rounds, so 0.999 shows 99% and 100% appears only at exactly 1.
        return u"%1%"_s.arg(int(std::trunc(clampedProgress(m_document->uploadProgress()) * 100.0)));
    case UploadedDocument::UploadStatus::failed:
        return u"Failed"_s;
    case UploadedDocument::UploadStatus::pending:
    case UploadedDocument::UploadStatus::completed:
        break;
    }
    // Pending and completed documents show their file size.
    return AttachmentQueue::fileSizeText(m_document->fileSize());
}

QImage DocumentPreviewCard::decodeThumbnail(const QString &path, int side)
{
    QFile file;
    // If the file cannot be opened, the image is null and the card keeps its symbol.
    if (!ChatImageView::openPictureFile(path, file))
        return {};
    // Large enough that the shorter side still fills the square.
    QImage image = ScaledPictureReader::read(file, side);
    if (image.isNull())
        return {};
    // A small picture is enlarged to fill the square.
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Crops the centre square. For example, a 200 × 100 picture at side 64 scales to 128 × 64, and
    // the crop starts at x 32.
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

void DocumentPreviewCard::startThumbnailDecode()
{
    const qreal ratio = std::max(devicePixelRatioF(), qApp->devicePixelRatio());
    // The side is in device pixels, rounded up, so the thumbnail stays sharp on high-density
    // screens.
    const int side = qCeil(thumbnailSide * ratio);
    auto *watcher = new QFutureWatcher<QImage>(this);
    m_decodingThumbnail = true;
    // The watcher is a child of the card, and the lambda uses the card as its context, so a
    // destroyed card never receives the result.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, ratio] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        m_decodingThumbnail = false;
        // An unreadable or empty image leaves the symbol in place.
        if (image.isNull())
            return;
        m_thumbnail = QPixmap::fromImage(image);
        // The ratio makes the pixmap draw at thumbnailSide logical pixels.
        m_thumbnail.setDevicePixelRatio(ratio);
        update();
    });
    // The static decoder gets only a local path and a size, so the worker thread touches no widget
    // state.
    watcher->setFuture(QtConcurrent::run(&DocumentPreviewCard::decodeThumbnail, m_document->url().toLocalFile(), side));
}

void DocumentPreviewCard::onStatusChanged()
{
    updateRemoveButton();
    update();
}

void DocumentPreviewCard::onProgressChanged()
{
    if (!m_document)
        return;
    // Restarts from the value now on screen, so bursts of updates continue smoothly. For example,
    // shown 0.3 and new 0.5 animates 0.3 to 0.5; an update to 0.7 arriving at 0.4 then runs 0.4 to
    // 0.7.
    m_progressAnimation->stop();
    m_progressAnimation->setStartValue(m_shownProgress);
    m_progressAnimation->setEndValue(clampedProgress(m_document->uploadProgress()));
    m_progressAnimation->start();
    update();
}

void DocumentPreviewCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    updateRemoveButton();
}

void DocumentPreviewCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    updateRemoveButton();
}

void DocumentPreviewCard::updateRemoveButton()
{
    const bool uploading = m_document && m_document->uploadStatus() == UploadedDocument::UploadStatus::uploading;
    // The button stays hidden during an upload, even under the mouse. raise keeps it above the
    // card's other children.
    m_removeButton->setVisible(m_hovered && !uploading);
    m_removeButton->raise();
}

void DocumentPreviewCard::paintEvent(QPaintEvent *)
{
    // Without a document nothing is drawn, not even the frame.
    if (!m_document)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRect card = cardRect();
    painter.setPen(QPen(KestrinTheme::withOpacity(Qt::white, 0.1), 0.5));
    painter.setBrush(KestrinTheme::withOpacity(Qt::white, 0.05));
    // The half-pixel inset keeps the 0.5-wide pen inside the card's edge.
    painter.drawRoundedRect(QRectF(card).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);

    const bool uploading = m_document->uploadStatus() == UploadedDocument::UploadStatus::uploading;
    // The thumbnail square is centred horizontally, one padding below the card's top.
    const QRect visual(card.left() + (card.width() - thumbnailSide) / 2, card.top() + verticalPadding, thumbnailSide,
                       thumbnailSide);
    paintVisual(painter, visual, uploading);

    const QFont nameFont = pixelFont(font(), 11);
    const QFontMetrics nameMetrics(nameFont);
    const QRect name(card.left() + horizontalPadding, visual.bottom() + 1 + itemSpacing, nameMaxWidth,
                     nameMetrics.height());
    painter.setFont(nameFont);
    // The name is dimmed while its file uploads.
    painter.setPen(KestrinTheme::withOpacity(Qt::white, uploading ? 0.5 : 0.8));
    // Middle elision keeps both the start and the end of the name within 80 pixels.
    painter.drawText(name, Qt::AlignCenter, nameMetrics.elidedText(m_document->fileName(), Qt::ElideMiddle, nameMaxWidth));

    const QRect status(card.left(), name.bottom() + 1 + itemSpacing, card.width(), statusLineHeight);
    paintStatusLine(painter, status);

    if (m_document->uploadStatus() == UploadedDocument::UploadStatus::completed)
        paintCompletedMark(painter);
}

void DocumentPreviewCard::paintVisual(QPainter &painter, const QRect &slot, bool dimmed) const
{
    if (!m_thumbnail.isNull()) {
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(slot), 4, 4);
        painter.setClipPath(clip);
        painter.setOpacity(dimmed ? 0.5 : 1.0);
        painter.drawPixmap(slot, m_thumbnail);
        painter.restore();
        return;
    }
    const QColor tint = KestrinTheme::withOpacity(m_document->iconColor(), dimmed ? 0.4 : 0.8);
    const QPixmap symbol = SymbolIcon::pixmap(m_document->iconName(), tint, symbolSize, devicePixelRatioF());
    const QRect symbolRect(slot.left() + (slot.width() - symbolSize) / 2, slot.top() + (slot.height() - symbolSize) / 2,
                           symbolSize, symbolSize);
    painter.drawPixmap(symbolRect, symbol);
}

void DocumentPreviewCard::paintStatusLine(QPainter &painter, const QRect &slot) const
{
    switch (m_document->uploadStatus()) {
    case UploadedDocument::UploadStatus::uploading:
        paintProgress(painter, slot);
        return;
    case UploadedDocument::UploadStatus::failed:
        paintFailure(painter, slot);
        return;
    case UploadedDocument::UploadStatus::pending:
    case UploadedDocument::UploadStatus::completed:
        break;
    }
    painter.setFont(pixelFont(font(), 9));
    painter.setPen(KestrinTheme::withOpacity(Qt::white, 0.5));
    painter.drawText(slot, Qt::AlignCenter, statusText());
}

void DocumentPreviewCard::paintProgress(QPainter &painter, const QRect &slot) const
{
    const QFont percentFont = pixelFont(font(), 9, QFont::Medium);
    const int textHeight = QFontMetrics(percentFont).height();
    // Centres the bar, a 2-pixel gap and the percentage as one block. With an 18-pixel slot and
    // 11-pixel text, (18 − 4 − 2 − 11) / 2 = 0, so the bar sits at the slot's top.
    const int top = slot.top() + (slot.height() - progressBarHeight - 2 - textHeight) / 2;
    const QRectF track(slot.left() + (slot.width() - progressBarWidth) / 2.0, top, progressBarWidth, progressBarHeight);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(KestrinTheme::withOpacity(Qt::white, 0.1));
    painter.drawRoundedRect(track, 2, 2);
    // Uses the animated value, not the document's: 0.25 fills 15 of the 60 pixels.
    const qreal filled = track.width() * m_shownProgress;
    // At zero nothing is filled, so no sliver of gradient is drawn.
    if (filled > 0) {
        QLinearGradient gradient(track.topLeft(), track.topRight());
        gradient.setColorAt(0, KestrinTheme::kestrinRosePrimary());
        gradient.setColorAt(1, KestrinTheme::kestrinRoseTertiary());
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(filled, track.height())), 2, 2);
    }
    painter.restore();

    painter.setFont(percentFont);
    painter.setPen(KestrinTheme::withOpacity(Qt::white, 0.7));
    painter.drawText(QRect(slot.left(), int(track.bottom()) + 2, slot.width(), textHeight), Qt::AlignCenter,
                     statusText());
}

void DocumentPreviewCard::paintFailure(QPainter &painter, const QRect &slot) const
{
    const QFont failureFont = pixelFont(font(), 9);
    const QFontMetrics metrics(failureFont);
    constexpr int iconSize = 9;
    constexpr int gap = 2;
    const QString text = statusText();
    // The icon, the gap and the text are measured as one unit so they can be centred together.
    const int width = iconSize + gap + metrics.horizontalAdvance(text);
    const int left = slot.left() + (slot.width() - width) / 2;
    const QRect icon(left, slot.top() + (slot.height() - iconSize) / 2, iconSize, iconSize);
    painter.drawPixmap(icon, SymbolIcon::pixmap(u"exclamationmark.triangle.fill"_s, failureRed(), iconSize,
                                                devicePixelRatioF()));
    painter.setFont(failureFont);
    painter.setPen(failureRed());
    painter.drawText(QRect(icon.right() + 1 + gap, slot.top(), width, slot.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
}

void DocumentPreviewCard::paintCompletedMark(QPainter &painter) const
{
    const QRect card = cardRect();
    // The mark sits 4 pixels in from the card's top-right corner: x = 112 − 4 − 14 = 94 and y = 8
    // + 4 = 12.
    const QRect mark(card.right() + 1 - 4 - cornerMarkSize, card.top() + 4, cornerMarkSize, cornerMarkSize);
    painter.drawPixmap(mark, symbolOnDisc(u"checkmark.circle.fill"_s, completedGreen(), QColor(0, 0, 0, 128),
                                          cornerMarkSize, devicePixelRatioF()));
}
