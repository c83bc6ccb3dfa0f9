#include "Features/Chat/Views/DragAndDropOverlay.h"

#include "UI/DesignSystem/KestrinTheme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

DragAndDropOverlay::DragAndDropOverlay(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent)
        parent->installEventFilter(this);
    followParent();
}

QString DragAndDropOverlay::titleText()
{
    return QStringLiteral("Drop images to attach");
}

bool DragAndDropOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    return QWidget::eventFilter(watched, event);
}

void DragAndDropOverlay::followParent()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
}

void DragAndDropOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 150));

    const QRectF frame = QRectF(rect()).adjusted(16.5, 16.5, -16.5, -16.5);
    QPen pen(KestrinTheme::kestrinRosePrimary(), 2, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(KestrinTheme::withOpacity(KestrinTheme::kestrinRosePrimary(), 0.08));
    painter.drawRoundedRect(frame, 16, 16);

    QFont font = painter.font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(frame, Qt::AlignCenter, titleText());
}
