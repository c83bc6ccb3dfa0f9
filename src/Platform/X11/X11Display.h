#pragma once

#include <QString>

class QWindow;

// The X11 desktop as the program uses it: what a window asks of the window
// manager, and whether a compositor runs. XcbDisplay speaks to the X server
// the program shows its windows on; UnavailableX11Display stands in where
// there is none (another platform, or a build without xcb) and says why.
// X11DisplayFactory picks one. Used on the main thread.
class X11Display
{
public:
    X11Display() = default;
    virtual ~X11Display() = default;
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    // Whether an X server answers; where not, every call below does nothing
    // and returns false.
    virtual bool isAvailable() const = 0;
    // Why X11 is not available, for the log; empty where it is.
    virtual QString unavailableReason() const = 0;

    // Whether a compositing manager runs, so see-through windows show the
    // desktop behind them.
    virtual bool hasCompositor() const = 0;
    // Keeps `window` on every virtual desktop (_NET_WM_STATE_STICKY and
    // _NET_WM_DESKTOP "all"). Works before and after the window is shown;
    // false where the desktop offers no such thing.
    virtual bool showOnAllDesktops(QWindow *window) = 0;
    // Whether the window manager keeps `window` on every virtual desktop.
    virtual bool isOnAllDesktops(QWindow *window) const = 0;
};
