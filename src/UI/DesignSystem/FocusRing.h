#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

// The program's keyboard-focus indicator: a 2 px ring in the accent colour
// just outside the control that has the focus. Many views style their
// controls with style sheets of their own or paint them themselves, so the
// ring is drawn once, over the window, rather than by each control.
//
// Text fields show it whenever they have the focus; other controls when the
// focus came from the keyboard (or the program), not from a mouse click.
// Panels that take the focus only to hear keys, holding controls of their
// own, get none. A widget opts out with the dynamic property "focusRing" set to false, and
// may name its corner radius with "focusRingRadius" (a negative radius
// rounds the ring into a capsule, for capsule-shaped controls).
class FocusRing : public QObject
{
    Q_OBJECT

public:
    static constexpr int width = 2;
    // The gap between the control and the ring.
    static constexpr int gap = 1;

    // Installs the ring for the running application once; later calls
    // return the same ring.
    static FocusRing *install();
    static FocusRing *installed();

    // The control the ring is around, or null when none shows.
    QWidget *target() const;
    // The widget that draws the ring (a child of the target's window), or
    // null when none shows.
    QWidget *ringView() const;
    // Where the ring is drawn, in the target's window's coordinates: just
    // outside the control, or inside the window's edge. Empty when none shows.
    QRect ringRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusRing(QObject *parent);

    void focusChanged(QWidget *old, QWidget *now);
    void setTarget(QWidget *target);
    void unwatch();
    void place();

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
    QPointer<QWidget> m_view;
};
