/*
 * A 20-pixel round button whose look is a ring colour plus an optional filled disc with a check
 * mark; lookFor picks the look from a task's status and the multi-select state, and setLook
 * applies it, repainting only when it differs. The disc is painted under the ring, and only
 * presses inside the circle count.
 */
#include "Features/Tasks/Views/TaskStatusCircle.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QPainter>

TaskStatusCircle::Look TaskStatusCircle::lookFor(TaskItem::TaskStatus status, bool isSelectionMode, bool isPicked)
{
    // A picked task in selection mode gets a blue disc whatever its status.
    if (isSelectionMode && isPicked)
        return {QColor(Qt::blue), true};
    switch (status) {
    case TaskItem::TaskStatus::completed:
        // A completed task shows its disc only outside selection mode; in selection mode an
        // unpicked done task is a plain green ring.
        return {QColor(Qt::green), !isSelectionMode};
    case TaskItem::TaskStatus::inProgress:
        return {QColor(255, 255, 255, qRound(0.6 * 255)), false};
    case TaskItem::TaskStatus::cancelled:
        return {QColor(Qt::red), false};
    case TaskItem::TaskStatus::notStarted:
        break;
    }
    return {QColor(Qt::gray), false};
}

TaskStatusCircle::TaskStatusCircle(QWidget *parent)
    : QAbstractButton(parent)
    , m_look(lookFor(TaskItem::TaskStatus::notStarted, false, false))
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // The circle takes no focus, so clicking it leaves the focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void TaskStatusCircle::setLook(const Look &look)
{
    if (m_look == look)
        return;
    m_look = look;
    update();
}

void TaskStatusCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // The ring is inset by 1px so its 2px pen stays within the widget; the disc fills the full
    // rect.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_look.hasDisc) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.ring);
        painter.drawEllipse(QRectF(rect()));
        const QPixmap check = SymbolIcon::pixmap(QStringLiteral("checkmark"), Qt::white, 12, devicePixelRatioF());
        // Centres the 12px check: (20 - 12) / 2 = 4 from the left and top.
        painter.drawPixmap(QPointF((width() - 12) / 2.0, (height() - 12) / 2.0), check);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_look.ring, 2));
    painter.drawEllipse(circle);
}

bool TaskStatusCircle::hitButton(const QPoint &pos) const
{
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - centre;
    // Squared distance against the squared radius (10 × 10 = 100): a press at the corner (0,0) is
    // about 14.1 from the centre (10,10) and misses.
    return d.x() * d.x() + d.y() * d.y() <= (diameter / 2.0) * (diameter / 2.0);
}
