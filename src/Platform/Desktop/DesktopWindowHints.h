#pragma once

class QWindow;

// What a window asks of the desktop beyond Qt's own flags. On X11 it speaks
// EWMH to the window manager; elsewhere it does nothing.
class DesktopWindowHints
{
public:
    DesktopWindowHints() = delete;

    // Keeps `window` on every virtual desktop (_NET_WM_STATE_STICKY and
    // _NET_WM_DESKTOP "all"). Works before and after the window is shown;
    // false where the desktop offers no such thing.
    static bool showOnAllDesktops(QWindow *window);
    // Whether the desktop keeps `window` on every virtual desktop (X11 only).
    static bool isOnAllDesktops(QWindow *window);
};
