#pragma once

#include "Platform/WindowList/ScreenWindow.h"
#include "Platform/WindowList/WindowInfo.h"
#include "Platform/WindowList/WindowSnapshot.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The desktop's top-level windows and which of them is in front. On X11 it
// follows the window manager's EWMH properties on its own connection;
// where there is no such desktop the stand-in says why and lists nothing.
// Used on the main thread; every call is a quick round trip to the local
// display server.
class WindowList : public QObject
{
    Q_OBJECT

public:
    explicit WindowList(QObject *parent = nullptr);
    ~WindowList() override;

    virtual bool isAvailable() const = 0;
    // Why the window list is unavailable, for the log; empty when it is.
    virtual QString unavailableReason() const = 0;

    // The window that has the focus (_NET_ACTIVE_WINDOW); none when no
    // window is active.
    virtual std::optional<WindowInfo> activeWindow() const = 0;
    // Every managed window, bottom of the stack first.
    virtual QList<WindowInfo> windows() const = 0;
    // Whether the window still exists (the server still knows it; a
    // minimised or withdrawn window does).
    virtual bool windowExists(quint32 windowId) const = 0;
    // The windows on screen and the apps behind all windows, in one
    // pipelined read; none when the list cannot be read.
    virtual std::optional<WindowSnapshot> snapshot() const = 0;
    // One window's title (_NET_WM_NAME, else WM_NAME); empty when it has
    // none or is gone.
    virtual QString windowTitle(quint32 windowId) const = 0;
    // Every window drawn on the screen, bottom first: the managed ones and
    // those no window manager lists (menus, pop-ups, tooltips), each with
    // the windows it may belong to. Here the visible managed ones alone.
    virtual QList<ScreenWindow> screenWindows() const;

Q_SIGNALS:
    // The active window moved to a window of another app (another bundle
    // id, or another process where the ids match).
    void appActivated(const WindowInfo &window);
    // Another window of the app in front came to the front, or the window
    // in front changed its title (a browser's tab switch, a new page). A
    // change of app is announced by appActivated alone.
    void activeWindowChanged();
};
