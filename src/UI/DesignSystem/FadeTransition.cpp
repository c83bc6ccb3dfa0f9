/*
 * Fades a widget in or out by animating the opacity of a graphics effect set on it. The effect
 * belongs to the widget and the animation to this object, which itself belongs to the widget, so
 * all of them go with the widget.
 */
#include "UI/DesignSystem/FadeTransition.h"

#include "UI/DesignSystem/KestrinAnimations.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

FadeTransition::FadeTransition(QWidget *target)
    : QObject(target)
    , m_target(target)
    , m_opacity(new QGraphicsOpacityEffect(target))
    , m_animation(new QPropertyAnimation(m_opacity, "opacity", this))
    , m_shown(!target->isHidden())
{
    m_opacity->setOpacity(m_shown ? 1.0 : 0.0);
    target->setGraphicsEffect(m_opacity);
    m_animation->setDuration(KestrinAnimations::standardDurationMs);
    m_animation->setEasingCurve(KestrinAnimations::easeInOut());
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (!m_shown)
            m_target->hide();
    });
}

void FadeTransition::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    m_animation->stop();
    // Starts from the opacity the widget has now, so reversing midway continues the fade: halfway
    // out at 0.5, fading back in runs from 0.5 to 1.0.
    m_animation->setStartValue(m_opacity->opacity());
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    // Shown before the fade starts, because a hidden widget would not paint the fade in.
    if (shown)
        m_target->show();
    m_animation->start();
}
