#pragma once

#include <QEasingCurve>

// The motion vocabulary of the shell: short ease-in-out fades and a quick,
// lightly damped spring for popups.
namespace KestrinAnimations {

// Showing or hiding something in the shell.
inline constexpr int standardDurationMs = 200;
// Menu rows following the pointer.
inline constexpr int hoverDurationMs = 150;
// A spring of response 0.2 s and damping 0.8 settles in about a quarter second.
inline constexpr int springDurationMs = 250;

inline QEasingCurve easeInOut()
{
    return QEasingCurve(QEasingCurve::InOutQuad);
}

// A damping of 0.8 overshoots by about one percent: a gentle OutBack.
inline QEasingCurve spring()
{
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(0.6);
    return curve;
}

} // namespace KestrinAnimations
