/*
 * Checks the shell's app-level commands: the main window's New Chat, Profile and
 * keyboard-shortcuts actions against a store from the shared fixture, and the AppDelegate's
 * reopen, instance-message, launch and quit handling. Each AppDelegate case fills an
 * AppDelegate::Services with lambdas or a real MeetingRecorder, so the test can count calls or
 * throw errors without a real window or browser server, and without writing outside a temporary
 * folder. Log output is read through a LogCapture created just before the action whose line is
 * checked.
 */
#include "AppStateFixture.h"
#include "LogCapture.h"
#include "MeetingTestServices.h"

#include "App/AppDelegate.h"
#include "App/MainWindow.h"
#include "App/WindowScreenFit.h"
#include "AppState/ContentViewTab.h"
#include "Recording/MeetingRecorder.h"
#include "KestrinShared/Errors/DomainError.h"
#include "WaitForTask.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class ShellAppCommandsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once for the whole class, so one started fixture serves every test function, and each
    // test takes its own store from it with makeStore.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    // "New Chat" leaves whatever chat is open, also one that the screens
    // activated directly rather than through the selection.
    void newChatLeavesTheOpenChat_data()
    {
        // An empty chat id means that step is skipped, so the rows cover a chat opened by
        // selection, one activated directly, both, and neither; startTab shows that New Chat also
        // switches to the chat tab from elsewhere.
        QTest::addColumn<QString>("selectedChat");
        QTest::addColumn<QString>("activatedChat");
        QTest::addColumn<ContentViewTab>("startTab");
        QTest::newRow("chat opened by selection") << "chat-1" << "" << ContentViewTab::chat;
        QTest::newRow("chat activated directly") << "" << "chat-2" << ContentViewTab::chat;
        QTest::newRow("both, from another tab") << "chat-1" << "chat-2" << ContentViewTab::projects;
        QTest::newRow("nothing open") << "" << "" << ContentViewTab::apps;
    }

    void newChatLeavesTheOpenChat()
    {
        QFETCH(QString, selectedChat);
        QFETCH(QString, activatedChat);
        QFETCH(ContentViewTab, startTab);
        const auto store = m_fixture.makeStore();
        store->setSelectedTab(startTab);
        if (!selectedChat.isEmpty()) {
            store->setSelectedChatId(selectedChat);
            // Selecting a chat activates it only later, not within the call, so this waits for the
            // active id; the direct activation below takes effect at once and is compared without
            // waiting.
            QTRY_COMPARE(store->activeChatId(), std::optional<QString>(selectedChat));
        }
        if (!activatedChat.isEmpty()) {
            store->setActiveChat(activatedChat);
            QCOMPARE(store->activeChatId(), std::optional<QString>(activatedChat));
        }

        MainWindow window(*store);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Ctrl+N is the New Chat shortcut; every row expects the same end state: no selection, no
        // active chat, and the chat tab.
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QTest::qWait(20); // the selection's own deferred clear runs too

        QCOMPARE(store->selectedChatId(), QString());
        QCOMPARE(store->activeChatId(), std::optional<QString>());
        QCOMPARE(store->selectedTab(), ContentViewTab::chat);
    }

    void windowAndShortcutsCommand()
    {
        const auto store = m_fixture.makeStore();
        MainWindow window(*store);
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrin"));
        // 1200 x 700 where the screen has room; the test's screen is narrower.
        QCOMPARE(window.size(), WindowScreenFit::initialFor(MainWindow::defaultSize, MainWindow::designedMinimumSize,
                                                            window.screen()->availableGeometry().size()));
        // The shortcut is compared as Ctrl+/, while the logged text below is checked with the ⌘
        // names exactly as written.
        QCOMPARE(window.newChatAction()->text(), QStringLiteral("New Chat"));
        QCOMPARE(window.keyboardShortcutsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Slash));
        // Triggering the action directly switches the store's tab without the window being shown.
        window.profileAction()->trigger();
        QCOMPARE(store->selectedTab(), ContentViewTab::profile);

        LogCapture log;
        window.keyboardShortcutsAction()->trigger();
        // Exactly one Info line in the UI category must match the full text; a second log or
        // different wording fails the count.
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::UI,
                           QStringLiteral("Keyboard shortcuts: ⌘N: New Chat, ⌘↩: Send Message, ⌘K: Command Palette (coming soon)")),
                 1);
    }

    void reopenShowsTheWindowOnlyWhenNoneIsVisible_data()
    {
        // An empty message makes the row use the reopen path with hasVisibleWindows; a non-empty
        // one is passed as a later launch's instance message, and both such rows expect the window
        // shown once.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hasVisibleWindows");
        QTest::addColumn<int>("shown");
        QTest::newRow("reopen, none visible") << QString() << false << 1;
        QTest::newRow("reopen, one visible") << QString() << true << 0;
        QTest::newRow("later launch asks to show") << QStringLiteral("show") << false << 1;
        // The user should see what the link (a sign-in, say) does.
        QTest::newRow("later launch brings a link") << QStringLiteral("kestrin://oauth") << false << 1;
    }

    void reopenShowsTheWindowOnlyWhenNoneIsVisible()
    {
        QFETCH(QString, message);
        QFETCH(bool, hasVisibleWindows);
        QFETCH(int, shown);
        // showMainWindow is the only service set, so counting its calls tells whether the delegate
        // chose to show the window.
        int showCalls = 0;
        AppDelegate::Services services;
        services.showMainWindow = [&showCalls] { ++showCalls; };
        AppDelegate delegate(std::move(services));
        // applicationShouldHandleReopen must return true in both reopen rows, whether or not it
        // showed the window.
        if (message.isEmpty())
            QVERIFY(delegate.applicationShouldHandleReopen(hasVisibleWindows));
        else
            delegate.handleInstanceMessage(message);
        QCOMPARE(showCalls, shown);
    }

    void bridgeStartOutcomeIsLogged_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("line");
        // The failing row makes startBridge throw a DomainError; the test passes only if the
        // delegate catches it and logs the error's reason text.
        QTest::newRow("started") << false << "✅ Browser server started on port 9876";
        QTest::newRow("failed") << true << "❌ Failed to start browser server: port taken";
    }

    void bridgeStartOutcomeIsLogged()
    {
        QFETCH(bool, fails);
        QFETCH(QString, line);
        AppDelegate::Services services;
        int requestedPort = 0;
        services.startBridge = [fails, &requestedPort](int port) {
            requestedPort = port;
            if (fails)
                throw DomainError(QStringLiteral("BrowserServer"), 1, QStringLiteral("port taken"));
        };
        AppDelegate delegate(std::move(services));
        LogCapture log;
        // Finishing the launch asks for the bridge on port 9876 and logs the launch success once,
        // whether or not the bridge start threw.
        delegate.applicationDidFinishLaunching();
        QCOMPARE(requestedPort, 9876);
        QCOMPARE(log.linesContaining(QStringLiteral("App launched successfully")).size(), 1);
        QCOMPARE(log.linesContaining(line).size(), 1);
    }

    // Quitting in the middle of a meeting ends the recording first, so it is saved.
    void quitEndsARunningMeeting()
    {
        QTemporaryDir meetings;
        // The recorder writes under the temporary folder, which is removed when the test ends.
        MeetingRecorder recorder(meetingTestServices(meetings.path()));
        // waitForTask blocks until recording has really started, so finishBeforeExit meets a
        // running meeting.
        QVERIFY(waitForTask(recorder.startRecording(QStringLiteral("Standup"))));
        AppDelegate::Services services;
        services.meetingRecorder = &recorder;
        AppDelegate delegate(std::move(services));

        // The five-second limit bounds how long quitting may wait for the recording to end.
        delegate.finishBeforeExit(std::chrono::seconds(5));
        QVERIFY(!recorder.isRecording());
        // Its files were written before the program would have gone.
        const QStringList folders = QDir(meetings.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // One meeting folder holding .pending.json shows the stop wrote its files within the call,
        // not afterwards.
        QCOMPARE(folders.size(), 1);
        QVERIFY(QFileInfo::exists(QDir(meetings.path()).filePath(folders.first() + QStringLiteral("/.pending.json"))));

        delegate.finishBeforeExit(std::chrono::seconds(5)); // nothing left to stop
        QVERIFY(!recorder.isRecording());
    }

private:
    // Constructed with the test object and started in initTestCase.
    AppStateFixture m_fixture;
};

QTEST_MAIN(ShellAppCommandsTests)
#include "ShellAppCommandsTests.moc"
