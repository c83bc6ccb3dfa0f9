#pragma once

#include "Recording/MeetingNotificationPresenter.h"
#include "Features/Meetings/UI/CustomNotificationWindow.h"
#include "Foundation/System/OneShotTimer.h"

#include <QObject>
#include <QPointer>

class X11Display;

// Keeps at most one meeting-detected popup: a new one closes the one shown
// at once, whose answer is then never reported.
class CustomNotificationManager : public QObject, public MeetingNotificationPresenter
{
    Q_OBJECT

public:
    static CustomNotificationManager &shared();

    // Empty `timers`: the program's own; the desktop hints go through `desktop`.
    CustomNotificationManager(OneShotTimerFactory timers, X11Display &desktop, QObject *parent = nullptr);
    ~CustomNotificationManager() override;

    void showMeetingNotification(std::function<void(bool record)> onAction,
                                 std::function<void()> onExpired) override;
    void withdrawMeetingNotification() override;

    // The popup shown last; null once it closed.
    CustomNotificationWindow *currentNotification() const { return m_current; }

private:
    OneShotTimerFactory m_timers;
    X11Display &m_desktop;
    QPointer<CustomNotificationWindow> m_current;
};
