/*
 * Holds the root screen choice and the apps-tab flag; each setter emits its change signal only
 * when the value actually changes.
 */
#include "App/NavigationManager.h"

#include <QTimer>

NavigationManager::NavigationManager(QObject *parent)
    : QObject(parent)
{
}

void NavigationManager::setCurrentScreen(Screen screen)
{
    if (m_currentScreen == screen)
        return;
    m_currentScreen = screen;
    Q_EMIT currentScreenChanged();
}

void NavigationManager::handleAppCallback()
{
    setCurrentScreen(Screen::main);
    setShouldShowManageApps(true);
    // Two callbacks 600 ms apart still lower the flag at 1000 ms, from the first call's timer.
    QTimer::singleShot(manageAppsPulseMs, this, [this] { setShouldShowManageApps(false); });
}

void NavigationManager::setShouldShowManageApps(bool value)
{
    if (m_shouldShowManageApps == value)
        return;
    m_shouldShowManageApps = value;
    Q_EMIT shouldShowManageAppsChanged();
}
