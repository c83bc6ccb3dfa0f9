/*
 * Draws a busy indicator: a faint full circle with a brighter 100-degree arc whose start angle
 * follows a looping animation. The animation runs only while the widget is shown, because
 * showEvent starts it and hideEvent stops it. Each animation value stores the angle and schedules
 * a repaint. The size is the 20-point base times the scale, rounded.
 */
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int spinnerBaseSize = 20;
}

ProgressSpinner::ProgressSpinner(qreal scale, QWidget *parent)
    : QWidget(parent)
    , m_scale(scale)
    , m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(900);
    // A loop count of -1 repeats the 0 to 360 turn until it is stopped, one turn every 900 ms.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toInt();
        update();
    });
}

QSize ProgressSpinner::sizeHint() const
{
    const int side = qRound(spinnerBaseSize * m_scale);
    return {side, side};
}

bool ProgressSpinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = 2.0 * m_scale;
    // Insetting by the pen width keeps the stroke, which straddles the outline, inside the widget.
    // At scale 1 a 20 by 20 widget draws a 16 by 16 circle.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(QColor(255, 255, 255, 40), pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(QColor(255, 255, 255, 200), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree, counted counterclockwise from three o'clock.
    // Starting at 90 minus the angle moves the arc clockwise from twelve o'clock as the angle
    // grows, and the negative span runs 100 degrees clockwise from that start.
    painter.drawArc(box, (90 - m_angle) * 16, -100 * 16);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}
