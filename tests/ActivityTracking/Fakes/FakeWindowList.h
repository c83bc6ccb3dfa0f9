#pragma once

#include "Platform/WindowList/WindowList.h"

// The windows a test puts on its desktop; `activate` moves the focus and
// announces the app switch as the window manager would.
class FakeWindowList final : public WindowList
{
public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    std::optional<WindowInfo> activeWindow() const override { return active; }
    QList<WindowInfo> windows() const override { return active ? QList<WindowInfo>{*active} : QList<WindowInfo>{}; }
    bool windowExists(quint32 windowId) const override { return active && active->windowId == windowId; }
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
        return windowExists(windowId) ? active->title : QString();
    }

    void activate(const WindowInfo &window)
    {
        active = window;
        Q_EMIT appActivated(window);
    }

    std::optional<WindowInfo> active;
};
