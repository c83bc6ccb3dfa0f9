#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QScreen;
class QWidget;

// Keeps a top-level window inside the available area of the screen it is on:
// its minimum is the size the layouts are designed for where the screen has
// room for it, and never more than that area (at 2x scale or on a small
// screen the designed size would push controls off the screen). Follows the
// window to another screen and the screen's area as it changes.
class WindowScreenFit : public QObject
{
    Q_OBJECT

public:
    // The designed minimum, capped by the available area.
    static QSize minimumFor(QSize designed, QSize available);
    // The first size: the wanted size, capped by the available area and
    // never under the minimum.
    static QSize initialFor(QSize wanted, QSize designedMinimum, QSize available);

    // `window` must be a top-level widget; this object is its child.
    WindowScreenFit(QWidget *window, QSize designedMinimum);

    QSize designedMinimum() const { return m_designedMinimum; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followScreen(QScreen *screen);
    void apply();

    QWidget *m_window = nullptr;
    QSize m_designedMinimum;
    QPointer<QScreen> m_screen;
    bool m_windowHandleWatched = false;
};
