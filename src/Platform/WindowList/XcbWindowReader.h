#pragma once

#include "Platform/WindowList/WindowInfo.h"

#include <QList>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

class DesktopEntryIndex;
class EwmhConnection;

// Reads what the window list reports of one client window: its EWMH and
// ICCCM properties, its frame on the root, and its app.
class XcbWindowReader
{
public:
    XcbWindowReader(const EwmhConnection &connection, const DesktopEntryIndex &entries);

    // None when the window is gone.
    std::optional<WindowInfo> read(xcb_window_t window) const;
    // _NET_WM_NAME, else WM_NAME; empty when it has neither or is gone.
    QString title(xcb_window_t window) const;

private:
    QString stringProperty(xcb_window_t window, const QByteArray &name) const;
    QRect frame(xcb_window_t window) const;
    bool isHidden(xcb_window_t window) const;

    const EwmhConnection &m_connection;
    const DesktopEntryIndex &m_entries;
};
