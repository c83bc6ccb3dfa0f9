#pragma once

#include "Platform/ScreenCapture/WindowCapture.h"

#include <QHash>
#include <QList>

#include <functional>

// The display as a test sets it up: whether it can be read, and a picture
// per window. Records which windows were captured, and can act as the
// screen is read.
class FakeWindowCapture final : public WindowCapture
{
public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    bool canReadDisplay() const override { return readable; }
    QImage captureWindow(quint32 windowId) override
    {
        captured.append(windowId);
        return readable ? pictures.value(windowId) : QImage();
    }

    QImage captureScreen(const QRect &) override
    {
        ++screenCaptures;
        if (onScreenCapture)
            onScreenCapture(screenCaptures);
        return readable ? screen : QImage();
    }

    bool readable = true;
    QImage screen;
    QHash<quint32, QImage> pictures;
    QList<quint32> captured;
    // Called on the capturing thread with the number of the screen capture.
    std::function<void(int)> onScreenCapture;
    int screenCaptures = 0;
};
