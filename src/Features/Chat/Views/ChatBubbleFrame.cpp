/*
 * Paints the rounded backdrop of one message bubble, styled by whether the message is the user's
 * own. The constructor turns on a translucent background so only the painted shape shows. It also
 * sets the inner margins, 12×8 for the user's bubbles and 10 on every side for others. paintEvent
 * fills a rounded rectangle and then strokes its outline.
 */
#include "Features/Chat/Views/ChatBubbleFrame.h"

#include "UI/DesignSystem/KestrinTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

ChatBubbleFrame::ChatBubbleFrame(bool isFromUser, QWidget *parent)
    : QWidget(parent)
    , m_isFromUser(isFromUser)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The user's bubble gets wider side margins than top and bottom. Every other bubble gets the
    // same 10 on all four sides.
    if (isFromUser)
        setContentsMargins(12, 8, 12, 8);
    else
        setContentsMargins(10, 10, 10, 10);
}

void ChatBubbleFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_isFromUser ? 16 : 12;
    // The box is inset by half the 0.5 pen width so the outer half of the outline stays inside the
    // widget rather than being clipped at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);

    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, KestrinTheme::withOpacity(Qt::white, m_isFromUser ? 0.08 : 0.05));
    // For other senders both stops are 0.05, so their fill is flat; only the user's bubble fades
    // from 0.08 to 0.05.
    fill.setColorAt(1, KestrinTheme::withOpacity(Qt::white, 0.05));
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, fill);

    QPen outline(KestrinTheme::withOpacity(Qt::white, m_isFromUser ? 0.03 : 0.1), 0.5);
    if (!m_isFromUser) {
        // Dash lengths are in pen widths: 5 points on, 3 off at 0.5 wide.
        outline.setDashPattern({10, 6});
    }
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}
