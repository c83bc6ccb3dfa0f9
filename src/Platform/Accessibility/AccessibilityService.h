#pragma once

#include "Platform/Accessibility/AccessibilityReading.h"
#include "Platform/Accessibility/AccessibleNode.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Reads other applications' accessibility trees. Every read is a blocking
// round trip to the app, so the reads run on one thread of their own and
// the caller awaits the outcome; the stand-in, where there is no
// accessibility bus, finds no window.
class AccessibilityService : public QObject
{
    Q_OBJECT

public:
    using WindowReader = std::function<std::optional<QString>(const AccessibleNode &window)>;

    explicit AccessibilityService(QObject *parent = nullptr);
    ~AccessibilityService() override;

    virtual bool isAvailable() const = 0;
    // Why it is unavailable, for the log; empty when it is available.
    virtual QString unavailableReason() const = 0;

    // Whether the accessibility bus answers and toolkits are told to
    // expose their trees (org.a11y.Status IsEnabled).
    virtual QCoro::Task<bool> isTrusted() = 0;

    // Finds the focused window of the process `pid` and runs `reader` on
    // it, on the accessibility thread. `reader` must not touch anything
    // that lives on another thread.
    virtual QCoro::Task<AccessibilityReading> readFocusedWindow(qint64 pid, WindowReader reader) = 0;
};
