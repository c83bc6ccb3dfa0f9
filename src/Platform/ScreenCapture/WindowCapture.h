#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// Takes a picture of one window as it shows on screen: the window's own
// frame and nothing around it, so no other window enters it; or of the
// screen as a whole, for the screen recorder only.
class WindowCapture
{
public:
    WindowCapture() = default;
    virtual ~WindowCapture() = default;
    WindowCapture(const WindowCapture &) = delete;
    WindowCapture &operator=(const WindowCapture &) = delete;

    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    // Whether the program may read what the display shows.
    virtual bool canReadDisplay() const = 0;
    // The window's frame as shown; a null image when it cannot be read.
    virtual QImage captureWindow(quint32 windowId) = 0;
    // What the display shows in `area` (display pixels, clipped to the
    // screen), every window in it; an empty area means the whole screen.
    // A null image when it cannot be read. The screen recorder's frames.
    virtual QImage captureScreen(const QRect &area) = 0;
};
