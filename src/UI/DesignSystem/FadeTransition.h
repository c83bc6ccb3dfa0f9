#pragma once

#include <QObject>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QWidget;

// Brings a widget in and out with a short fade instead of a cut. The widget
// is hidden once it has faded out. It must not carry a graphics effect of
// its own, nor hold children that do.
class FadeTransition : public QObject
{
    Q_OBJECT

public:
    explicit FadeTransition(QWidget *target);

    // Where the widget is going: shown or hidden.
    bool isShown() const noexcept { return m_shown; }
    void setShown(bool shown);

private:
    QWidget *m_target;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_animation;
    bool m_shown;
};
