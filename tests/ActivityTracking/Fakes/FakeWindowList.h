#pragma once

#include "Platform/WindowList/WindowList.h"

#include <algorithm>

// The windows a test puts on its desktop; `activate` moves the focus and
// announces the app switch as the window manager would; `retitle` changes
// the title of the window in front. `behind` are further windows, below
// the one in front.
class FakeWindowList final : public WindowList
{
public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    std::optional<WindowInfo> activeWindow() const override { return active; }
    QList<WindowInfo> windows() const override
    {
        QList<WindowInfo> all = behind;
        if (active)
            all.append(*active);
        return all;
    }
    bool windowExists(quint32 windowId) const override
    {
        return std::any_of(behind.cbegin(), behind.cend(), [windowId](const WindowInfo &w) { return w.windowId == windowId; })
               || (active && active->windowId == windowId);
    }
    std::optional<WindowSnapshot> snapshot() const override
    {
        WindowSnapshot read;
        if (active) {
            read.onScreen << OnScreenWindow{active->windowId, active->title, active->wmClass};
            read.applications << RunningApplication{active->pid, active->bundleId, active->appName, active->processName};
        }
        return read;
    }
    QString windowTitle(quint32 windowId) const override
    {
        if (active && active->windowId == windowId)
            return active->title;
        for (const WindowInfo &window : behind) {
            if (window.windowId == windowId)
                return window.title;
        }
        return {};
    }

    // Besides the windows above: windows drawn on screen whose properties
    // have not been read yet.
    QList<ScreenWindow> screenWindows() const override
    {
        QList<ScreenWindow> shown = WindowList::screenWindows();
        for (const QRect &frame : unread)
            shown.append(ScreenWindow{frame, {}, false});
        return shown;
    }

    void activate(const WindowInfo &window)
    {
        active = window;
        Q_EMIT appActivated(window);
    }

    void retitle(const QString &title)
    {
        active->title = title;
        Q_EMIT activeWindowChanged();
    }

    std::optional<WindowInfo> active;
    QList<WindowInfo> behind;
    QList<QRect> unread;
};
