#pragma once

#include <QCoro/QCoroTask>

// Asks the session bus whether the accessibility bus is there and switched
// on: org.a11y.Bus answers and its org.a11y.Status IsEnabled is true.
// Toolkits expose their trees only then.
class AccessibilityBusStatus
{
public:
    static QCoro::Task<bool> isEnabled();
};
