#pragma once

#include "Platform/ScreenCapture/WindowCapture.h"

// The capture where no X display can be read: it takes no picture and says why.
class UnavailableWindowCapture final : public WindowCapture
{
public:
    explicit UnavailableWindowCapture(QString reason);

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    bool canReadDisplay() const override { return false; }
    QImage captureWindow(quint32) override { return {}; }
    QImage captureScreen(const QRect &) override { return {}; }

private:
    QString m_reason;
};
