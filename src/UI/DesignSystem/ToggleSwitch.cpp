/*
 * A checkable button painted as a rounded track with a round knob; when checked, the knob sits on
 * the right and turns dark on a rose track.
 */
#include "UI/DesignSystem/ToggleSwitch.h"

#include "UI/DesignSystem/KestrinTheme.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so a mouse click flips it without taking keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The program's focus ring marks it, shaped as a capsule.
    setProperty("focusRingRadius", -1);
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(38, 22);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);

    // At the 38x22 hint, the track is 36x20 from (1,1) with radius 10. The knob is 16 across, at x
    // 3 when off and x 19 when on.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? KestrinTheme::kestrinRosePrimary() : QColor(255, 255, 255, 51));
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(isChecked() ? QColor(20, 20, 22) : QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
