/*
 * Builds the meeting popup as a top-level window that holds one CustomNotificationView, places it
 * at its resting frame and starts the expiry timer, all in the constructor. showNotification moves
 * the panel past the right edge and slides it back to that frame. Both an answer and the timer's
 * expiry end in animateOut, which slides and fades the panel out and then closes it;
 * WA_DeleteOnClose then deletes the window. Each callback is taken with std::exchange and then
 * cleared, so at most one of them runs. m_leaving stops a second exit once one has begun, and
 * closeSilently clears both callbacks before it closes.
 */
#include "Features/Meetings/UI/CustomNotificationWindow.h"

#include "Features/Meetings/UI/CustomNotificationView.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/X11/X11Display.h"

#include <QApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

CustomNotificationWindow::CustomNotificationWindow(std::function<void(bool)> onAction,
                                                   std::function<void()> onExpired, const OneShotTimerFactory &timers,
                                                   X11Display &desktop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_onAction(std::move(onAction))
    , m_onExpired(std::move(onExpired))
    , m_desktop(desktop)
    , m_autoCloseTimer(timers())
{
    setObjectName(u"CustomNotificationWindow"_s);
    // Not "Meeting detected": the detector reads every window's title, ours too.
    setWindowTitle(u"Kestrin"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    // Translucency is only asked for where a compositor blends windows; without one the background
    // stays opaque.
    if (m_desktop.hasCompositor())
        setAttribute(Qt::WA_TranslucentBackground); // the card's round corners

    // The view's Record and dismiss clicks go through answer, so they follow the same once-only
    // path as the window's own exit.
    m_view = new CustomNotificationView([this](bool record) { answer(record); }, timers, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_frame = QRect(0, 0, panelWidth, panelHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // right() is left + width - 1, hence the +1. For an available area 1920 wide starting at
        // 0,0, x = 1919 + 1 - 320 - 20 = 1580 and y = 40.
        m_frame.moveTo(available.right() + 1 - panelWidth - rightMargin, available.top() + topMargin);
    }
    setFixedSize(panelWidth, panelHeight);
    setGeometry(m_frame);

    // The action callback is dropped before the expiry callback runs, so a click during the
    // slide-out reaches no one.
    m_autoCloseTimer->start(autoCloseDelay, [this] {
        // Unanswered: the owner hears of it only as an expiry.
        m_onAction = nullptr;
        if (auto expired = std::exchange(m_onExpired, nullptr))
            expired();
        animateOut();
    });
}

CustomNotificationWindow::~CustomNotificationWindow() = default;

void CustomNotificationWindow::showNotification()
{
    // The start point is one panel width plus the margin to the right. With the frame at x 1580
    // that is 1920, just past the screen's edge.
    const QRect start = m_frame.translated(m_frame.width() + rightMargin, 0);
    setGeometry(start);
    show();
    // Sticky only once the window exists; the window manager reads the hint on map.
    if (!m_desktop.showOnAllDesktops(windowHandle()))
        KLOG_DEBUG(Meeting, u"The meeting popup stays on the current desktop"_s);
    // The animation is parented to the window and deletes itself when it stops, so nothing keeps a
    // pointer to it.
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(slideInMs);
    slide->setStartValue(start.topLeft());
    slide->setEndValue(m_frame.topLeft());
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    QApplication::beep();
    KLOG_INFO(Meeting, u"🔔 Custom meeting notification window displayed"_s);
}

void CustomNotificationWindow::answer(bool record)
{
    // Once an exit has begun, a late click is ignored.
    if (m_leaving)
        return;
    m_autoCloseTimer->cancel();
    // Clearing the expiry callback before the action runs means an answer is never also reported
    // as an expiry.
    m_onExpired = nullptr;
    if (auto action = std::exchange(m_onAction, nullptr))
        action(record);
    animateOut();
}

void CustomNotificationWindow::animateOut()
{
    // std::exchange sets the flag and returns its old value, so only the first call builds the
    // animations.
    if (std::exchange(m_leaving, true))
        return;
    auto *leave = new QParallelAnimationGroup(this);
    auto *slide = new QPropertyAnimation(this, "pos", leave);
    slide->setDuration(slideOutMs);
    slide->setEndValue(m_frame.translated(m_frame.width() + rightMargin, 0).topLeft());
    slide->setEasingCurve(QEasingCurve::InCubic);
    auto *fade = new QPropertyAnimation(this, "windowOpacity", leave);
    fade->setDuration(slideOutMs);
    fade->setEndValue(0.0);
    // Closing when the group finishes triggers the delete-on-close set in the constructor.
    connect(leave, &QAbstractAnimation::finished, this, &QWidget::close);
    leave->start(QAbstractAnimation::DeleteWhenStopped);
}

void CustomNotificationWindow::closeSilently()
{
    m_onAction = nullptr;
    m_onExpired = nullptr;
    m_autoCloseTimer->cancel();
    // With m_leaving set, any later answer or animateOut call returns at once.
    m_leaving = true;
    close();
}
