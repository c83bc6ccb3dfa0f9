/*
 * Tests the meeting-detected popup through its manager on a live X display, with a ManualTimers
 * clock so the auto-close delay runs only when a test advances it. Each test shows a popup whose
 * callbacks are recorded in an Answers object, then checks where it rests, its window flags and
 * that focus stays put. The remaining tests check that exactly one outcome reaches the owner: one
 * action for a button press, one expiry for a timeout, or nothing when a newer popup replaces it.
 */
#include "Features/Meetings/UI/CustomNotificationManager.h"
#include "Features/Meetings/UI/CustomNotificationView.h"
#include "Features/Meetings/UI/CustomNotificationWindow.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"
#include "Platform/X11/X11DisplayFactory.h"

#include "ManualTimers.h"
#include "TestWindowProcess.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace std::chrono_literals;

namespace {

// What the popup told its owner.
struct Answers
{
    // One entry per action callback, true for Record and false for dismiss.
    QList<bool> actions;
    int expiries = 0;

    // The returned callbacks capture this and append to or count in this object.
    std::function<void(bool)> action()
    {
        return [this](bool record) { actions << record; };
    }
    std::function<void()> expired()
    {
        return [this] { ++expiries; };
    }
};

// Id of the active window, or 0 when the window list reports none.
quint32 activeId(const WindowList &list)
{
    const std::optional<WindowInfo> active = list.activeWindow();
    return active ? active->windowId : 0;
}

} // namespace

// The meeting-detected popup on the private desktop, its expiry on the
// test's clock.
class CustomNotificationWindowTests : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<CustomNotificationManager> m_manager;

private Q_SLOTS:
    void init()
    {
        m_timers = std::make_unique<ManualTimers>();
        // The manager takes its timers from the test clock and uses the shared X11 display.
        m_manager = std::make_unique<CustomNotificationManager>(m_timers->factory(), X11DisplayFactory::shared());
    }

    void cleanup()
    {
        // The manager goes first, before the timers whose factory it was built with.
        m_manager.reset();
        m_timers.reset();
    }

    void restsAtTheTopRightOnEveryDesktopWithoutFocus()
    {
        Answers answers;
        m_manager->showMeetingNotification(answers.action(), answers.expired());
        CustomNotificationWindow *popup = m_manager->currentNotification();
        QVERIFY(popup);

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The popup is 320 by 66, inset 20 px from the right and 40 from the top of the available
        // area; on a 1920 wide area starting at x 0, right() is 1919, so x = 1920 - 320 - 20 =
        // 1580.
        const QRect expected(available.right() + 1 - 320 - 20, available.top() + 40, 320, 66);
        QCOMPARE(popup->restingFrame(), expected);
        // Slides in from beyond the right edge.
        QTRY_COMPARE(popup->geometry(), expected);

        const Qt::WindowFlags flags = popup->windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
        // Desktop placement is set on the X side, so it is polled rather than checked once.
        QTRY_VERIFY(X11DisplayFactory::shared().isOnAllDesktops(popup->windowHandle()));
        QCOMPARE(popup->view()->recordButton()->text(), QStringLiteral("Record"));
    }

    void keepsTheFocusWhereItWas()
    {
        TestWindowProcess meeting;
        // A separate process opens a window titled as a meeting, and it must become the active
        // window before the popup appears.
        QVERIFY2(meeting.start({"--title", "Weekly meeting", "--wm-class", "meeting,Meeting"}),
                 qPrintable(meeting.error()));
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QTRY_COMPARE(activeId(*list), meeting.windowId());

        Answers answers;
        m_manager->showMeetingNotification(answers.action(), answers.expired());
        CustomNotificationWindow *popup = m_manager->currentNotification();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QTRY_COMPARE(popup->geometry(), popup->restingFrame());
        // The window manager has had every chance to move the focus by now.
        QTest::qWait(200);
        QCOMPARE(activeId(*list), meeting.windowId());
        // Besides the other window keeping focus, no window of this application may be active.
        QCOMPARE(QApplication::activeWindow(), nullptr);
    }

    void answersOnce_data()
    {
        QTest::addColumn<bool>("record");
        QTest::newRow("Record") << true;
        QTest::newRow("dismiss") << false;
    }

    void answersOnce()
    {
        QFETCH(bool, record);
        Answers answers;
        m_manager->showMeetingNotification(answers.action(), answers.expired());
        // QPointer turns null once the popup is deleted after an answer.
        QPointer<CustomNotificationWindow> popup = m_manager->currentNotification();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QPushButton *button = record ? popup->view()->recordButton() : popup->view()->dismissButton();

        QTest::mouseClick(button, Qt::LeftButton);
        // A second press while it slides out and the expiry after it change nothing.
        if (popup)
            QTest::mouseClick(button, Qt::LeftButton);
        // Advancing the full delay after answering checks that no expiry follows an answer.
        m_timers->advance(CustomNotificationWindow::autoCloseDelay);
        QCOMPARE(answers.actions, QList<bool>{record});
        QCOMPARE(answers.expiries, 0);
        QTRY_VERIFY(!popup);
    }

    void expiresSilently()
    {
        Answers answers;
        m_manager->showMeetingNotification(answers.action(), answers.expired());
        QPointer<CustomNotificationWindow> popup = m_manager->currentNotification();
        QVERIFY(QTest::qWaitForWindowExposed(popup));

        // Stopping 100 ms short leaves the popup up with no expiry, and its remaining time
        // strictly between 0 and 0.02.
        m_timers->advance(CustomNotificationWindow::autoCloseDelay - 100ms);
        QVERIFY(popup->isVisible());
        QCOMPARE(answers.expiries, 0);
        QVERIFY(popup->view()->timeRemaining() > 0 && popup->view()->timeRemaining() < 0.02);

        // The last 100 ms fires the expiry once and no action.
        m_timers->advance(100ms);
        QCOMPARE(answers.expiries, 1);
        QCOMPARE(answers.actions, QList<bool>());
        QTRY_VERIFY(!popup);
    }

    void aNewPopupClosesTheShownOneUnanswered()
    {
        Answers first;
        m_manager->showMeetingNotification(first.action(), first.expired());
        QPointer<CustomNotificationWindow> shown = m_manager->currentNotification();
        Answers second;
        m_manager->showMeetingNotification(second.action(), second.expired());
        // The second show replaces the current popup at once, and the first one closes.
        QVERIFY(m_manager->currentNotification() != shown);
        QTRY_VERIFY(!shown);

        // After the full delay only the second popup expires; the first gets neither an action nor
        // an expiry.
        m_timers->advance(CustomNotificationWindow::autoCloseDelay);
        QCOMPARE(first.actions, QList<bool>());
        QCOMPARE(first.expiries, 0);
        QCOMPARE(second.expiries, 1);
    }
};

QTEST_MAIN(CustomNotificationWindowTests)
#include "CustomNotificationWindowTests.moc"
