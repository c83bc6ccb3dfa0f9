#pragma once

#include "Platform/Accessibility/AccessibilityService.h"

#include <QString>

// Makes the service that reads other apps' trees: over AT-SPI, through the
// module beside the program, loaded on the first read (the program links
// none of libatspi). Where the module is missing or there is no session
// bus to find the accessibility bus on, the service is an
// `UnavailableAccessibilityService`, and that is logged once.
class AccessibilityServiceFactory
{
public:
    static AccessibilityService *create(QObject *parent = nullptr);
    static AccessibilityService *create(const QString &modulePath, QObject *parent);
    // `<prefix>/<libdir>/kestrin/kestrin-accessibility-atspi.so`, beside the
    // program's own `bin` folder (in the build tree and installed alike).
    static QString modulePath();

    // Logs, once for the whole program, that accessibility cannot be read.
    static void reportUnavailable(const QString &reason);
};
