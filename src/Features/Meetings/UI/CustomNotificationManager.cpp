/*
 * Keeps the meeting-detected popup, closing any earlier one silently before the next opens, and
 * gives each window the manager's timer factory and X11 display.
 */
#include "Features/Meetings/UI/CustomNotificationManager.h"

#include "Features/Meetings/UI/CustomNotificationWindow.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Foundation/System/SharedInstance.h"
#include "Platform/X11/X11DisplayFactory.h"

CustomNotificationManager &CustomNotificationManager::shared()
{
    // A registered owned instance wins; otherwise a function-local static is built on first use.
    if (CustomNotificationManager *owned = SharedInstance<CustomNotificationManager>::owned())
        return *owned;
    // The empty factory makes the constructor fall back to QtOneShotTimer::factory().
    static CustomNotificationManager unowned({}, X11DisplayFactory::shared());
    return unowned;
}

CustomNotificationManager::CustomNotificationManager(OneShotTimerFactory timers, X11Display &desktop, QObject *parent)
    : QObject(parent)
    , m_timers(timers ? std::move(timers) : QtOneShotTimer::factory())
    , m_desktop(desktop)
{
}

CustomNotificationManager::~CustomNotificationManager()
{
    if (m_current)
        m_current->closeSilently();
}

void CustomNotificationManager::showMeetingNotification(std::function<void(bool record)> onAction,
                                                        std::function<void()> onExpired)
{
    // m_current is a QPointer, so a window already destroyed reads null and is skipped; a live one
    // is closed silently, so its answer never reaches its callback.
    if (m_current)
        m_current->closeSilently();
    m_current = new CustomNotificationWindow(std::move(onAction), std::move(onExpired), m_timers, m_desktop);
    m_current->showNotification();
}

void CustomNotificationManager::withdrawMeetingNotification()
{
    if (m_current)
        m_current->closeSilently();
}
