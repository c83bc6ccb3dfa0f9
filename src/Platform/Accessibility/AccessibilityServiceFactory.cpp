#include "Platform/Accessibility/AccessibilityServiceFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Platform/Accessibility/AtspiAccessibilityService.h"
#include "Platform/Accessibility/UnavailableAccessibilityService.h"

#include <QDBusConnection>
#include <QFileInfo>

#include <atomic>

using namespace Qt::StringLiterals;

AccessibilityService *AccessibilityServiceFactory::create(QObject *parent)
{
    return create(modulePath(), parent);
}

AccessibilityService *AccessibilityServiceFactory::create(const QString &path, QObject *parent)
{
    QString reason;
    if (!QFileInfo::exists(path))
        reason = u"the accessibility module is missing (%1)"_s.arg(path);
    else if (!QDBusConnection::sessionBus().isConnected())
        reason = u"there is no session bus to find the accessibility bus on"_s;
    if (reason.isEmpty())
        return new AtspiAccessibilityService(path, parent);
    reportUnavailable(reason);
    return new UnavailableAccessibilityService(reason, parent);
}

QString AccessibilityServiceFactory::modulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-accessibility-atspi.so"_s;
}

void AccessibilityServiceFactory::reportUnavailable(const QString &reason)
{
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(Activity, u"Other apps' accessibility trees cannot be read: "_s + reason);
}
