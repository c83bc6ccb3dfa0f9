#pragma once

#include <QString>

// Which app a window belongs to, as the window list reports it.
struct AppIdentity
{
    // The desktop-entry id without ".desktop", else the WM_CLASS class.
    QString bundleId;
    // The entry's localized Name, else the WM_CLASS class.
    QString appName;
};
