/*
 * Chooses the launcher at compile time: with Qt's process support a ChromeLauncher, without it an
 * UnavailableBrowserLauncher whose reason says why.
 */
#include "Platform/BrowserLauncher/BrowserLauncherFactory.h"

#include "Platform/BrowserLauncher/UnavailableBrowserLauncher.h"

#include <QtGlobal>

#if QT_CONFIG(process)
#include "Platform/BrowserLauncher/ChromeLauncher.h"
#endif

std::unique_ptr<BrowserLauncher> BrowserLauncherFactory::create()
{
#if QT_CONFIG(process)
    return std::make_unique<ChromeLauncher>();
#else
    return std::make_unique<UnavailableBrowserLauncher>(QStringLiteral("this build cannot start programs"));
#endif
}
