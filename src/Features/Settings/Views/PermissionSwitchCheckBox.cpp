/*
 * Paints a QCheckBox as a 38×22 switch. The track is green when checked and translucent white when
 * not, and the round knob sits at the right or left end. hitButton makes the whole rectangle
 * toggle the box, not only the default indicator area. When disabled, the track alpha is halved
 * and the knob turns translucent.
 */
#include "Features/Settings/Views/PermissionSwitchCheckBox.h"

#include <QPainter>

PermissionSwitchCheckBox::PermissionSwitchCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PermissionSwitchCheckBox::sizeHint() const
{
    return {38, 22};
}

bool PermissionSwitchCheckBox::hitButton(const QPoint &position) const
{
    // A press anywhere inside the widget counts as a click on the box.
    return rect().contains(position);
}

void PermissionSwitchCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 38×22 the track is 36×20 at (1,1) with radius 10.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor trackColor = isChecked() ? QColor(52, 199, 89) : QColor(255, 255, 255, 51);
    if (!isEnabled())
        trackColor.setAlphaF(trackColor.alphaF() * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    // A 16 px knob with a 2 px gap inside the track. Its x is 19 when checked (37 − 2 − 16) and 3
    // when unchecked.
    const qreal knobDiameter = track.height() - 4;
    const qreal knobX = isChecked() ? track.right() - 2 - knobDiameter : track.left() + 2;
    painter.setBrush(QColor(255, 255, 255, isEnabled() ? 255 : 160));
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knobDiameter, knobDiameter));
}
