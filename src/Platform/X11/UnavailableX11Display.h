#pragma once

#include "Platform/X11/X11Display.h"

// Where no X server answers: says so, and does nothing.
class UnavailableX11Display final : public X11Display
{
public:
    explicit UnavailableX11Display(QString reason);

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    bool hasCompositor() const override { return false; }
    bool showOnAllDesktops(QWindow *window) override;
    bool isOnAllDesktops(QWindow *window) const override;

private:
    QString m_reason;
};
