#pragma once

#include "Foundation/System/OneShotTimer.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class CustomNotificationView;
class X11Display;

// The meeting-detected popup: a small frameless panel above other windows
// and on every desktop, 20 px from the right and 40 px below the top of the
// primary screen's available area. It slides in without taking the focus,
// and slides away on an answer or after 15 s; an expiry is not an answer.
// Deletes itself once closed.
class CustomNotificationWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 320;
    static constexpr int panelHeight = 66;
    static constexpr int rightMargin = 20;
    static constexpr int topMargin = 40;
    static constexpr std::chrono::milliseconds autoCloseDelay{15000};
    static constexpr int slideInMs = 300;
    static constexpr int slideOutMs = 250;

    // Not on screen yet; the expiry runs from now. `onAction` runs at most
    // once; `onExpired` when the expiry came first.
    CustomNotificationWindow(std::function<void(bool)> onAction, std::function<void()> onExpired,
                             const OneShotTimerFactory &timers, X11Display &desktop);
    ~CustomNotificationWindow() override;

    // Where the panel rests once slid in.
    QRect restingFrame() const { return m_frame; }
    CustomNotificationView *view() const { return m_view; }

    // Slides the panel in from beyond the right edge, with a beep.
    void showNotification();
    // Slides it out and closes it.
    void animateOut();
    // Closes it at once; neither callback runs.
    void closeSilently();

private:
    void answer(bool record);

    std::function<void(bool)> m_onAction;
    std::function<void()> m_onExpired;
    X11Display &m_desktop;
    const std::unique_ptr<OneShotTimer> m_autoCloseTimer;
    CustomNotificationView *m_view = nullptr;
    QRect m_frame;
    bool m_leaving = false;
};
