#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <utility>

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
    // The same into `frame`, whose pixels are written over when it has the
    // size and format and holds them alone, so that a frame a second costs
    // no new picture. False, with `frame` untouched, when the display cannot
    // be read.
    virtual bool captureScreenInto(QImage &frame, const QRect &area)
    {
        QImage picture = captureScreen(area);
        if (picture.isNull())
            return false;
        frame = std::move(picture);
        return true;
    }
    // Lets go of what screen captures keep from one to the next.
    virtual void releaseScreenBuffers() {}
};
