#pragma once

#include "Platform/Accessibility/AccessibilityService.h"

// The service where other apps' trees cannot be read (no module, no bus):
// it finds no window, is never trusted, and says why.
class UnavailableAccessibilityService final : public AccessibilityService
{
    Q_OBJECT

public:
    explicit UnavailableAccessibilityService(QString reason, QObject *parent = nullptr);

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    QCoro::Task<bool> isTrusted() override;
    QCoro::Task<AccessibilityReading> readFocusedWindow(qint64 pid, WindowReader reader) override;

private:
    QString m_reason;
};
