/*
 * A graphics effect that draws its widget faded and scaled during an entrance. setProgress()
 * stores the value and schedules a repaint. At progress 1, draw() passes straight through;
 * otherwise it renders the source offscreen and draws that pixmap scaled around its centre with
 * reduced opacity.
 */
#include "UI/DesignSystem/PopupEntranceEffect.h"

#include <QPainter>

#include <algorithm>

PopupEntranceEffect::PopupEntranceEffect(qreal startScale, QObject *parent)
    : QGraphicsEffect(parent)
    , m_startScale(startScale)
{
}

void PopupEntranceEffect::setProgress(qreal progress)
{
    // Animation steps that do not change the value trigger no repaint.
    if (qFuzzyCompare(progress, m_progress))
        return;
    m_progress = progress;
    update();
}

void PopupEntranceEffect::draw(QPainter *painter)
{
    // At rest the source draws directly, with no offscreen pixmap.
    if (qFuzzyCompare(m_progress, 1.0)) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;

    // The spring may overshoot a little; the opacity must not.
    const qreal scale = m_startScale + (1.0 - m_startScale) * m_progress;
    const QRectF bounds(offset, pixmap.deviceIndependentSize());
    const QPointF centre = bounds.center();

    painter->save();
    painter->setOpacity(painter->opacity() * std::clamp(m_progress, 0.0, 1.0));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Translating to the centre, scaling and translating back makes the scaling happen around the
    // centre instead of the top-left corner.
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
