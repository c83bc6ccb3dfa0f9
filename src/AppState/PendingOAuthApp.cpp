/*
 * Reads and writes one app name under a fixed QSettings key, with sync() writing each change to
 * storage at once. It returns nothing when the key was never set.
 */
#include "AppState/PendingOAuthApp.h"

#include <QSettings>

std::optional<QString> PendingOAuthApp::current()
{
    const QSettings defaults;
    const QVariant value = defaults.value(appKey);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void PendingOAuthApp::record(const QString &appName)
{
    QSettings defaults;
    defaults.setValue(appKey, appName);
    defaults.sync();
}

void PendingOAuthApp::clear()
{
    QSettings defaults;
    defaults.remove(appKey);
    defaults.remove(connectionIdKey);
    defaults.sync();
}

void PendingOAuthApp::clearIfFor(const QString &appName)
{
    // An absent name never equals `appName`, so nothing is cleared in that case.
    if (current() == appName)
        clear();
}
