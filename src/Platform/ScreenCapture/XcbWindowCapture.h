#pragma once

#include "Platform/ScreenCapture/WindowCapture.h"

#include <QByteArray>

#include <memory>

struct xcb_connection_t;

// Window pictures over a connection of our own to the X server (the reads
// are blocking round trips, and Qt's connection is its event loop's). A
// window is taken as the desktop shows it: its window manager frame (the
// child of the root that holds it) is read from the root window, clipped to
// the screen, so the picture holds that rectangle and nothing else of the
// display. Another window lying over the frame shows in it, as on screen.
class XcbWindowCapture final : public WindowCapture
{
public:
    // `displayName` as for xcb_connect; empty means $DISPLAY.
    explicit XcbWindowCapture(const QByteArray &displayName = {});
    ~XcbWindowCapture() override;

    bool isAvailable() const override { return m_connection != nullptr; }
    QString unavailableReason() const override { return m_unavailableReason; }
    bool canReadDisplay() const override;
    // A null image for an unknown window, one not shown (unmapped, or on
    // no part of the screen), the root itself, or pixels in a layout we do
    // not convert (depths other than 16, 24 and 32 bits).
    QImage captureWindow(quint32 windowId) override;
    // The first screen's root, read in one request.
    QImage captureScreen(const QRect &area) override;

private:
    struct Disconnect
    {
        void operator()(xcb_connection_t *connection) const;
    };

    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    QString m_unavailableReason;
};
