/*
 * A fake accessibility service for tests. Each readFocusedWindow call adds one to reads and looks
 * up the tree stored for the pid. It runs the caller's reader over that tree only when trusted is
 * set and a tree exists.
 */
#pragma once

#include "Platform/Accessibility/AccessibilityService.h"

#include <QHash>

#include <memory>

// Accessibility trees a test hands out per process, read on the caller's
// thread.
class FakeAccessibilityService final : public AccessibilityService
{
public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    QCoro::Task<bool> isTrusted() override { co_return trusted; }
    QCoro::Task<AccessibilityReading> readFocusedWindow(qint64 pid, WindowReader reader) override
    {
        ++reads;
        AccessibilityReading reading;
        const std::shared_ptr<const AccessibleNode> window = focusedWindows.value(pid);
        // An untrusted service or an unknown pid gives a default reading whose foundWindow is
        // never set, and the reader is not called.
        if (!trusted || !window)
            co_return reading;
        reading.foundWindow = true;
        reading.text = reader(*window);
        co_return reading;
    }

    bool trusted = true;
    QHash<qint64, std::shared_ptr<const AccessibleNode>> focusedWindows;
    int reads = 0;
};
