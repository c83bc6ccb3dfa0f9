#include "Platform/Accessibility/AccessibilityService.h"

AccessibilityService::AccessibilityService(QObject *parent)
    : QObject(parent)
{
}

AccessibilityService::~AccessibilityService() = default;
