/*
 * Keeps a row of document cards, which scrolls sideways, in step with the list it is given.
 * setDocuments drops the cards whose document left, creates cards only for new documents, then
 * reorders the row to the list's order after the uploading pill. A card's remove click becomes
 * removeRequested with the document's id, but only while that document still exists. The pill
 * fades in and out through setUploading. Wheel events on the viewport, which has no scroll bars,
 * are sent to the horizontal bar.
 */
#include "Features/Chat/Views/DocumentPreviewBar.h"

#include "Features/Chat/UploadedDocument.h"
#include "Features/Chat/Views/DocumentPreviewCard.h"
#include "UI/DesignSystem/FadeTransition.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

constexpr int sidePadding = 16;
constexpr int verticalPadding = 8;
constexpr int itemSpacing = 8;

} // namespace

DocumentPreviewBar::DocumentPreviewBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"DocumentPreviewBar"_s);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and its content host are transparent, so the bar's own dark fill shows
    // through.
    m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    // Without a scroll bar the wheel still moves the strip sideways.
    m_scroll->viewport()->installEventFilter(this);

    // Layout slots: the pill at index 0, the cards from index 1, and the stretch last.
    auto *rowHost = new QWidget(m_scroll);
    m_row = new QHBoxLayout(rowHost);
    m_row->setContentsMargins(sidePadding, verticalPadding, sidePadding, verticalPadding);
    m_row->setSpacing(itemSpacing);

    m_pill = new QFrame(rowHost);
    m_pill->setObjectName(u"UploadingPill"_s);
    m_pill->setStyleSheet(u"QFrame#UploadingPill { background: rgba(10, 132, 255, 0.2);"
                          " border: 0.5px solid rgba(10, 132, 255, 0.3); border-radius: 13px; }"_s);
    auto *pillLayout = new QHBoxLayout(m_pill);
    pillLayout->setContentsMargins(12, 6, 12, 6);
    pillLayout->setSpacing(6);
    pillLayout->addWidget(new ProgressSpinner(0.7, m_pill));
    auto *pillText = new QLabel(u"Uploading..."_s, m_pill);
    pillText->setStyleSheet(u"color: rgba(255, 255, 255, 0.8); font-size: 12px; background: transparent;"
                            " border: none;"_s);
    pillLayout->addWidget(pillText);
    m_pill->setFixedHeight(26);
    m_pill->hide();
    m_pillFade = new FadeTransition(m_pill);
    m_row->addWidget(m_pill, 0, Qt::AlignVCenter);
    m_row->addStretch(1);
    m_scroll->setWidget(rowHost);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    // The strip is exactly one card tall plus the padding, so cards are never cut off and nothing
    // scrolls vertically.
    setFixedHeight(DocumentPreviewCard::preferredSize(font()).height() + 2 * verticalPadding);
}

QList<DocumentPreviewCard *> DocumentPreviewBar::cards() const
{
    QList<DocumentPreviewCard *> ordered;
    // Every listed document gets a card in setDocuments, so m_cards.value finds one for each entry
    // of m_order.
    for (UploadedDocument *document : m_order)
        ordered.append(m_cards.value(document));
    return ordered;
}

QWidget *DocumentPreviewBar::uploadingPill() const
{
    return m_pill;
}

void DocumentPreviewBar::setDocuments(const QList<UploadedDocument *> &documents)
{
    // Cards of documents that left go; the card's own remove button may be
    // mid-click, hence later.
    for (auto card = m_cards.begin(); card != m_cards.end();) {
        if (documents.contains(card.key())) {
            ++card;
            continue;
        }
        m_row->removeWidget(card.value());
        card.value()->deleteLater();
        card = m_cards.erase(card);
    }
    for (UploadedDocument *document : documents) {
        // Cards that already exist are kept, so their thumbnails are not decoded again.
        if (!m_cards.contains(document))
            m_cards.insert(document, makeCard(*document));
    }
    // The row: the pill, the cards in list order, the stretch.
    m_order = documents;
    // Each card is pulled out and put back at its list position plus one, after the pill. For
    // example, [B, A] puts B at index 1 and A at index 2, and the stretch stays after them.
    for (qsizetype position = 0; position < m_order.size(); ++position) {
        DocumentPreviewCard *card = m_cards.value(m_order.at(position));
        m_row->removeWidget(card);
        m_row->insertWidget(int(position) + 1, card, 0, Qt::AlignVCenter);
    }
}

DocumentPreviewCard *DocumentPreviewBar::makeCard(UploadedDocument &document)
{
    auto *card = new DocumentPreviewCard(document, m_row->parentWidget());
    // A guarded pointer, so a click that arrives after the document is destroyed emits nothing.
    QPointer<UploadedDocument> record(&document);
    connect(card, &DocumentPreviewCard::removeRequested, this, [this, record] {
        if (record)
            Q_EMIT removeRequested(record->id());
    });
    return card;
}

void DocumentPreviewBar::setUploading(bool uploading)
{
    // Repeating the same state does not restart the fade.
    if (m_uploading == uploading)
        return;
    m_uploading = uploading;
    m_pillFade->setShown(uploading);
}

bool DocumentPreviewBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Trackpads send pixelDelta. Otherwise angleDelta, in eighths of a degree, is halved: one
        // 120-unit notch moves 60 pixels.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
        QScrollBar *bar = m_scroll->horizontalScrollBar();
        // A sideways delta is used when there is one; otherwise a vertical wheel scrolls the strip
        // sideways. Positive deltas move toward the start.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        // The event is consumed, so the scroll area does not also handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentPreviewBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A translucent dark fill behind the whole strip.
    painter.fillRect(rect(), QColor(0, 0, 0, 77));
}
