#pragma once

#include "Platform/WindowList/DesktopEntryIndex.h"
#include "Platform/WindowList/EwmhConnection.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/XcbWindowCache.h"

#include <memory>

class QSocketNotifier;
class QTimer;

// The window list of an X11 desktop with an EWMH window manager, on a
// connection of its own. It hears _NET_ACTIVE_WINDOW change on the root
// and the title of the window in front change, and announces a move to
// another app's window, or to another window or title of the same app.
// What it read is kept until the server says it changed (XcbWindowCache).
class XcbWindowList : public WindowList
{
    Q_OBJECT

public:
    XcbWindowList(std::unique_ptr<EwmhConnection> connection, QObject *parent = nullptr);
    ~XcbWindowList() override;

    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<WindowInfo> activeWindow() const override;
    QList<WindowInfo> windows() const override;
    bool windowExists(quint32 windowId) const override;
    std::optional<WindowSnapshot> snapshot() const override;
    QString windowTitle(quint32 windowId) const override;
    QList<ScreenWindow> screenWindows() const override;

    // What the list asked of the X server and of /proc so far.
    XcbWindowCache::Cost cost() const { return m_cache->cost(); }
    // Whether windows met wait to be read (see XcbWindowCache::refresh).
    bool behind() const { return m_cache->behind(); }

private:
    // Events the round trips read off the socket wait in xcb's queue,
    // where the socket notifier does not see them: a turn of the event loop
    // later they are handled. Windows a read left for later are read then too.
    void afterRead() const;
    void handleEvents(bool socketReadable);
    void followActiveWindow(bool titleChanged);

    const std::unique_ptr<EwmhConnection> m_connection;
    const DesktopEntryIndex m_entries;
    // Read from const calls: what it keeps is a cache of the server's state.
    const std::unique_ptr<XcbWindowCache> m_cache;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_queuedEvents = nullptr;
    QTimer *m_catchUp = nullptr;
    // The app last in front: announcements are for a change of app only.
    QString m_frontBundleId;
    qint64 m_frontPid = -1;
    // The window in front, whose title changes are announced.
    xcb_window_t m_watchedWindow = XCB_WINDOW_NONE;
};
