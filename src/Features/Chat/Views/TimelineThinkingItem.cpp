/*
 * Lays out a wrapped, selectable description beside a left column where paintEvent draws the
 * step's dot and, unless it is the last step, a rail down to the widget's bottom edge.
 */
#include "Features/Chat/Views/TimelineThinkingItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

TimelineThinkingItem::TimelineThinkingItem(const QString &description, bool isLast, QWidget *parent)
    : QWidget(parent)
    , m_isLast(isLast)
{
    auto *row = new QHBoxLayout(this);
    // The left margin keeps the text clear of the 8-pixel dot column plus a 12-pixel gap; the
    // 16-pixel bottom margin on every step but the last gives the rail room to reach the next
    // step.
    row->setContentsMargins(railWidth + 12, 0, 0, isLast ? 0 : 16);
    row->setSpacing(0);
    m_description = new QLabel(description, this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204); font-size: 13px;"));
    row->addWidget(m_description, 1, Qt::AlignTop);
}

QString TimelineThinkingItem::description() const
{
    return m_description->text();
}

void TimelineThinkingItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor grey(Qt::gray);
    // The dot sits level with the first line of the description.
    const qreal dotTop = qMax(0.0, (m_description->fontMetrics().height() - railWidth) / 2.0);
    grey.setAlphaF(0.5f);
    painter.setBrush(grey);
    painter.drawEllipse(QRectF(0, dotTop, railWidth, railWidth));
    if (!m_isLast) {
        grey.setAlphaF(0.3f);
        painter.setBrush(grey);
        // A 1.5-pixel bar centred on the dot's middle at x 4, from under the dot to the bottom
        // edge, margin included.
        painter.drawRect(QRectF(railWidth / 2.0 - 0.75, dotTop + railWidth, 1.5, height() - dotTop - railWidth));
    }
}
