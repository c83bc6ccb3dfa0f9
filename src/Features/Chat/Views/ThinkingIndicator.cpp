/*
 * Paints three dots that rise and fall on one looping clock, which runs only while the widget is
 * shown. The animation counts 0 to 1200 ms over and over, and each change schedules a repaint;
 * paintEvent shifts each dot's reading of the clock back by 200 ms per dot, so the first dot
 * leads.
 */
#include "Features/Chat/Views/ThinkingIndicator.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr qreal dotSide = 4;
constexpr qreal spacing = 2;
constexpr qreal rise = 3;
constexpr int halfCycleMs = 600;
constexpr int delayPerDotMs = 200;
} // namespace

ThinkingIndicator::ThinkingIndicator(QWidget *parent)
    : QWidget(parent)
    , m_wave(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One clock for all three dots; each reads it shifted by its delay.
    m_wave->setStartValue(0);
    m_wave->setEndValue(2 * halfCycleMs);
    m_wave->setDuration(2 * halfCycleMs);
    // A loop count of -1 repeats without end; hideEvent stops it, so a hidden indicator causes no
    // repaints.
    m_wave->setLoopCount(-1);
    connect(m_wave, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize ThinkingIndicator::sizeHint() const
{
    // 16 by 10 pixels: three 4-pixel dots with two 2-pixel gaps, and the dot height plus room to
    // rise.
    return {int(3 * dotSide + 2 * spacing), int(dotSide + 2 * rise)};
}

void ThinkingIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_wave->start();
}

void ThinkingIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_wave->stop();
}

void ThinkingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 153));
    const QEasingCurve curve(QEasingCurve::InOutQuad);
    const int now = m_wave->state() == QAbstractAnimation::Running ? m_wave->currentValue().toInt() : 0;
    for (int dot = 0; dot < 3; ++dot) {
        // Adding the period before the second % keeps t in 0..1199 when the clock is behind a
        // dot's delay: at now 0, dot 1 gets (-200 % 1200 + 1200) % 1200 = 1000.
        const int t = ((now - dot * delayPerDotMs) % (2 * halfCycleMs) + 2 * halfCycleMs) % (2 * halfCycleMs);
        // The first half cycle rises and the second falls back; t 1000 gives progress (1200 -
        // 1000) / 600, about 0.33.
        const qreal progress = t < halfCycleMs ? qreal(t) / halfCycleMs : qreal(2 * halfCycleMs - t) / halfCycleMs;
        const qreal offset = -rise * curve.valueForProgress(progress);
        painter.drawEllipse(QRectF(dot * (dotSide + spacing), rise + offset, dotSide, dotSide));
    }
}
