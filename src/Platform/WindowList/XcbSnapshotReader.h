#pragma once

#include "Platform/WindowList/WindowSnapshot.h"

#include <QList>

#include <xcb/xcb.h>

class EwmhConnection;

// Reads a detection pass's view of the desktop in as few round trips as the
// protocol allows: every window's name, class, state and pid asked at once,
// then WM_NAME and the X-Resource pid only for the windows that lacked
// the EWMH ones.
class XcbSnapshotReader
{
public:
    explicit XcbSnapshotReader(const EwmhConnection &connection);

    // `stacking` is the client list bottom first; windows that vanish
    // while being read are left out.
    WindowSnapshot read(const QList<xcb_window_t> &stacking) const;

private:
    struct Window;
    void readLegacyNames(QList<Window> &windows) const;
    void readClientPids(QList<Window> &windows) const;
    bool hasResourceExtension() const;

    const EwmhConnection &m_connection;
};
