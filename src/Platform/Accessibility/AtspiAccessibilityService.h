#pragma once

#include "Platform/Accessibility/AccessibilityService.h"

#include <QFuture>

#include <memory>

class AccessibilityThread;

// Reads other apps' trees over AT-SPI, through the module at `modulePath`,
// loaded on the first read. Every libatspi call is a blocking round trip:
// all of them run on this service's own thread, and each read's outcome
// comes back to the caller's thread. The thread is shared by all services
// alive at once.
class AtspiAccessibilityService final : public AccessibilityService
{
    Q_OBJECT

public:
    explicit AtspiAccessibilityService(const QString &modulePath, QObject *parent = nullptr);
    ~AtspiAccessibilityService() override;

    bool isAvailable() const override;
    QString unavailableReason() const override;
    QCoro::Task<bool> isTrusted() override;
    QCoro::Task<AccessibilityReading> readFocusedWindow(qint64 pid, WindowReader reader) override;

private:
    // Queues the read on the accessibility thread.
    QFuture<AccessibilityReading> startRead(qint64 pid, WindowReader reader);

    std::shared_ptr<AccessibilityThread> m_thread;
};
