#pragma once

#include "Platform/X11/X11Display.h"
#include "Platform/X11/XcbConnection.h"

// The X11 desktop over xcb, on Qt's own connection: EWMH hints to the
// window manager and the compositor's selection.
class XcbDisplay final : public X11Display
{
public:
    explicit XcbDisplay(xcb_connection_t *connection);

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    bool hasCompositor() const override;
    bool showOnAllDesktops(QWindow *window) override;
    bool isOnAllDesktops(QWindow *window) const override;

private:
    XcbConnection m_connection;
};
