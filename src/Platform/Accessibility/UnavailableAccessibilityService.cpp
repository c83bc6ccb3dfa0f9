/*
 * Serves where other apps' trees cannot be read: every answer is a fixed negative, and the reason
 * given at construction is kept to be reported.
 */
#include "Platform/Accessibility/UnavailableAccessibilityService.h"

UnavailableAccessibilityService::UnavailableAccessibilityService(QString reason, QObject *parent)
    : AccessibilityService(parent)
    , m_reason(std::move(reason))
{
}

QCoro::Task<bool> UnavailableAccessibilityService::isTrusted()
{
    co_return false;
}

QCoro::Task<AccessibilityReading> UnavailableAccessibilityService::readFocusedWindow(qint64, WindowReader)
{
    co_return AccessibilityReading{};
}
