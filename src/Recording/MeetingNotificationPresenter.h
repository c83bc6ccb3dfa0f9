#pragma once

#include <functional>

// The meeting-detected popup as the detector drives it. The popup is a
// window, so the shell hands one in; the detector never includes a view.
class MeetingNotificationPresenter
{
public:
    virtual ~MeetingNotificationPresenter() = default;

    // Shows a new popup in place of any shown one (whose callbacks then
    // never run). `onAction` runs once with true for Record and false for
    // dismiss; `onExpired` runs when the popup went away unanswered.
    virtual void showMeetingNotification(std::function<void(bool record)> onAction,
                                         std::function<void()> onExpired) = 0;
    // Closes the shown popup, if any, without running its callbacks.
    virtual void withdrawMeetingNotification() = 0;
};
