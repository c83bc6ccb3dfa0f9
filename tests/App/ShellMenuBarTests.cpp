/*
 * Drives KestrinMenuBarView against an AppState, an ActivityTrackingCoordinator and the shared
 * MeetingRecorder, ContinuousRecorder and MeetingDetector, checking its items' visibility, labels
 * and shortcuts and what triggering them does. initTestCase installs the shared recorders with
 * test folders and a microphone permission the test controls, and starts a BackendTestServer that
 * answers the apps list and permission updates. init builds a fresh state, coordinator, window and
 * view for each test, and cleanup tears them down and stops any recording still running. The audio
 * switch is followed from trigger to the PATCH to /users/permissions, the stored permission, the
 * tracking state and the System log lines. Other tests cover closing to the tray, the tray's icon
 * and tool tip, and the environment variable that turns audio recording off.
 */
#include "BackendTestServer.h"
#include "FakeChunkAudioFile.h"
#include "LogCapture.h"
#include "MeetingTestServices.h"
#include "ScopedEnv.h"
#include "ScriptedSpeechRecognizer.h"
#include "WaitForTask.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "App/KestrinMenuBarView.h"
#include "AppState/AppState.h"
#include "Foundation/System/SharedInstance.h"
#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "KestrinShared/Models/User.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

User signedInUser()
{
    // Only the id and the name are set and both flags are false; setting this user is what the
    // signed-in rows rely on.
    return User(std::nullopt, QStringLiteral("user-1"), std::nullopt, std::nullopt, QStringLiteral("Ada"),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false);
}

} // namespace

// The shared recorders and the backend live for the whole run, while the state, coordinator,
// window and view are rebuilt for every test.
class ShellMenuBarTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Stops before any settings are pointed at a folder that could not be made.
        QVERIFY(m_settingsDir.isValid());
        // The program's meeting recorder keeps its meetings in the test's folder.
        m_meetingRecorder.emplace(std::make_unique<MeetingRecorder>(meetingTestServices(m_meetingsDir.path())));
        // The program's continuous recorder records a stand-in microphone
        // into the test's folder, and only while the test allows it.
        ContinuousRecorder::Services continuous;
        // Each audio file the continuous recorder asks for is a FakeChunkAudioFile reading from a
        // FakeAudioInput.
        continuous.makeAudioFile = [] { return std::make_unique<FakeChunkAudioFile>(std::make_shared<FakeAudioInput>()); };
        continuous.dataFolder = m_continuousDir.path();
        // Reads m_microphoneAllowed at each request, so a test opens the microphone by setting it
        // before a start; while it is false, a start is refused.
        continuous.requestAudioPermission = [this]() -> QCoro::Task<bool> { co_return m_microphoneAllowed; };
        // Held in an owner member, so this recorder is what shared() hands out for as long as the
        // test object lives.
        m_continuousRecorder.emplace(std::make_unique<ContinuousRecorder>(std::move(continuous)));
        m_meetingDetector.emplace(std::make_unique<MeetingDetector>());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ShellMenuBar"));
        // Settings go to this test's own folder, so runs do not disturb each other's stored
        // values.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QVERIFY(m_server.start());
        // The apps list comes back empty in every test.
        m_server.backend().on("GET", QStringLiteral("/apps"), FakeBackend::Reply::json(200, R"({"apps":[]})"));
        // Permission updates succeed by default; one test swaps in a 500 reply and puts this one
        // back afterwards.
        m_server.backend().on("PATCH", QStringLiteral("/users/permissions"), FakeBackend::Reply::json(200, "{}"));
    }

    void init()
    {
        // Starts each test with no onboarding flag and no stored permission.
        QSettings().clear();
        m_appState = std::make_unique<AppState>();
        // The speech tracker hears through a scripted recognizer; the
        // continuous recorder the coordinator aligns starts as asked.
        ActivityTrackingCoordinator::Services services;
        // The coordinator's continuous-recorder hooks: a check that always answers false, and two
        // tasks that finish at once, the first with true.
        services.continuousRecorder = {[] { return false; }, []() -> QCoro::Task<bool> { co_return true; },
                                       []() -> QCoro::Task<> { co_return; }};
        services.speech.makeRecognizer = [](QObject *parent) { return new ScriptedSpeechRecognizer(parent); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
        // A meeting pauses the program's continuous recorder, as the shell joins them.
        m_coordinator->joinRecorders(MeetingRecorder::shared(), ContinuousRecorder::shared());
        m_window = std::make_unique<QMainWindow>();
        // Counts how many times the view asks to show the main window.
        m_shownMainWindow = 0;
        // With the window passed in, the view places its menu in that window's menu bar.
        m_view = std::make_unique<KestrinMenuBarView>(*m_appState, *m_coordinator, [this] { ++m_shownMainWindow; },
                                                      m_window.get());
        // Request counts on /users/permissions start at zero in each test.
        m_server.backend().clearRequests();
    }

    void cleanup()
    {
        // The view goes first, since it holds references to the coordinator, the state and the
        // window.
        m_view.reset();
        m_window.reset();
        m_coordinator.reset();
        m_appState.reset();
        // Stops any recording a test left running and closes the microphone again, so the next
        // test's start is refused by default.
        waitForTask(ContinuousRecorder::shared().stopRecording());
        m_microphoneAllowed = false;
        waitForTask(MeetingRecorder::shared().stopRecording());
        // A stop from the menu runs on after `isRecording` went false.
        QTRY_VERIFY(!MeetingRecorder::shared().isStopping());
        // One test seeds this set and expects it emptied; clearing it here keeps its entries out
        // of later tests.
        MeetingDetector::shared().hasShownNotificationForMeeting().clear();
    }

    // A view over a coordinator made now, with the switches as they are now.
    void remakeView(KestrinMenuBarView::Tray tray)
    {
        // The old view is destroyed before the window and coordinator it uses are replaced.
        m_view.reset();
        m_window = std::make_unique<QMainWindow>();
        ActivityTrackingCoordinator::Services services;
        services.continuousRecorder = {[] { return false; }, []() -> QCoro::Task<bool> { co_return true; },
                                       []() -> QCoro::Task<> { co_return; }};
        services.speech.makeRecognizer = [](QObject *parent) { return new ScriptedSpeechRecognizer(parent); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
        // With Tray::always no window is passed, so the view relies on the tray alone.
        m_view = std::make_unique<KestrinMenuBarView>(*m_appState, *m_coordinator, [this] { ++m_shownMainWindow; },
                                                      tray == KestrinMenuBarView::Tray::always ? nullptr
                                                                                                : m_window.get(),
                                                      nullptr, tray);
    }

    void withoutTrayTheActionsLiveInTheMenuBar()
    {
        // The view from init has no tray, so its single menu is the window's menu bar entry and
        // also serves as the window menu.
        QVERIFY(!m_view->usesSystemTray());
        QCOMPARE(m_window->menuBar()->actions().size(), 1);
        QCOMPARE(m_window->menuBar()->actions().first()->text(), QStringLiteral("Kestrin"));
        QCOMPARE(m_view->menu(), m_window->menuBar()->actions().first()->menu());
        QCOMPARE(m_view->windowMenu(), m_view->menu());
        QCOMPARE(m_view->audioAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(m_view->meetingAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(m_view->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    }

    void itemsFollowSessionAndRecorders_data()
    {
        // offered means the audio and meeting items are visible and enabled, which needs both a
        // signed-in user and completed onboarding; otherwise the login hint shows.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("continuousRecording");
        QTest::addColumn<bool>("speechTracking");
        QTest::addColumn<bool>("meetingRecording");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("audioTitle");
        QTest::addColumn<QString>("meetingTitle");

        const QString startAudio = QStringLiteral("Start Audio Recording");
        const QString stopAudio = QStringLiteral("Stop Audio Recording");
        const QString startMeeting = QStringLiteral("Start Meeting");
        const QString stopMeeting = QStringLiteral("Stop Meeting");
        QTest::newRow("signed out") << false << true << false << false << false << false << startAudio << startMeeting;
        QTest::newRow("onboarding pending") << true << false << false << false << false << false << startAudio
                                            << startMeeting;
        QTest::newRow("idle") << true << true << false << false << false << true << startAudio << startMeeting;
        // Without the microphone the shared continuous recorder refuses to start.
        QTest::newRow("continuous recorder refuses") << true << true << true << false << false << true << startAudio
                                                     << startMeeting;
        // An active speech tracker alone turns the audio title into "Stop".
        QTest::newRow("speech tracker running") << true << true << false << true << false << true << stopAudio
                                                << startMeeting;
        QTest::newRow("meeting running") << true << true << false << false << true << true << startAudio << stopMeeting;
    }

    void itemsFollowSessionAndRecorders()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, onboarded);
        QFETCH(bool, continuousRecording);
        QFETCH(bool, speechTracking);
        QFETCH(bool, meetingRecording);
        QFETCH(bool, offered);
        QFETCH(QString, audioTitle);
        QFETCH(QString, meetingTitle);

        // Stored before refresh so the view reads the row's onboarding state.
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), onboarded);
        if (signedIn)
            m_appState->setCurrentUser(signedInUser());
        if (continuousRecording)
            QVERIFY(!waitForTask(ContinuousRecorder::shared().startRecording()));
        if (speechTracking) {
            QVERIFY(waitForTask(m_coordinator->setAudioRecordingEnabled(true)));
            // Tracking becomes active asynchronously, so the test waits until it does.
            QTRY_VERIFY(m_coordinator->isAudioTrackingActive());
        }
        if (meetingRecording)
            QVERIFY(waitForTask(MeetingRecorder::shared().startRecording(QStringLiteral("Standup"))));
        // Refreshes once every part of the row's state is in place.
        m_view->refresh();

        for (QAction *action : {m_view->audioAction(), m_view->meetingAction()}) {
            QCOMPARE(action->isVisible(), offered);
            QCOMPARE(action->isEnabled(), offered);
        }
        QCOMPARE(m_view->loginHintAction()->isVisible(), !offered);
        QCOMPARE(m_view->audioAction()->text(), audioTitle);
        QCOMPARE(m_view->meetingAction()->text(), meetingTitle);
        // Open and Quit show in every row, signed in or not.
        QVERIFY(m_view->openAction()->isVisible());
        QVERIFY(m_view->quitAction()->isVisible());
    }

    void audioItemFollowsTheContinuousRecorder()
    {
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());
        // With the microphone open the start succeeds, and the label follows the recorder without
        // a refresh.
        m_microphoneAllowed = true;
        QVERIFY(waitForTask(ContinuousRecorder::shared().startRecording()));
        QCOMPARE(m_view->audioAction()->text(), QStringLiteral("Stop Audio Recording"));
        waitForTask(ContinuousRecorder::shared().stopRecording());
        QCOMPARE(m_view->audioAction()->text(), QStringLiteral("Start Audio Recording"));
    }

    void labelsSwitchWhenARecordingStartsElsewhere()
    {
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());
        QCOMPARE(m_view->meetingAction()->text(), QStringLiteral("Start Meeting"));

        LogCapture log;
        // A meeting started on the shared recorder, not from the menu, still switches the label.
        QVERIFY(waitForTask(MeetingRecorder::shared().startRecording(QStringLiteral("Standup"))));
        QCOMPARE(m_view->meetingAction()->text(), QStringLiteral("Stop Meeting"));
        // A meeting's title is the user's own: at debug only.
        QCOMPARE(log.messages(Logger::Level::Info, Logger::Category::Meeting),
                 QStringList{QStringLiteral("Meeting started (this build captures no meeting audio)")});
        QCOMPARE(log.count(Logger::Level::Debug, Logger::Category::Meeting, QStringLiteral("Meeting title: Standup")), 1);

        // A start of the continuous recorder is refused here, and the audio label stays "Start".
        QVERIFY(!waitForTask(ContinuousRecorder::shared().startRecording()));
        QCOMPARE(m_view->audioAction()->text(), QStringLiteral("Start Audio Recording"));
    }

    // The switch aims at the opposite of the state it shows, whatever the
    // stored permission flag says.
    void audioSwitchTargetsTheOppositeOfTheShownState_data()
    {
        // The stored permission flag, whether the recorder start is tried (it is refused), whether
        // speech tracking runs, and the state the switch should aim for.
        QTest::addColumn<bool>("permissionFlag");
        QTest::addColumn<bool>("continuousRecording");
        QTest::addColumn<bool>("speechTracking");
        QTest::addColumn<bool>("target");

        QTest::newRow("off, flag off: start") << false << false << false << true;
        QTest::newRow("off, flag already on: still start") << true << false << false << true;
        // A refused recorder start leaves the shown state off, so the switch still aims to start.
        QTest::newRow("recorder refuses, flag off: start") << false << true << false << true;
        QTest::newRow("tracker on, flag on: stop") << true << false << true << false;
    }

    void audioSwitchTargetsTheOppositeOfTheShownState()
    {
        QFETCH(bool, permissionFlag);
        QFETCH(bool, continuousRecording);
        QFETCH(bool, speechTracking);
        QFETCH(bool, target);

        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());
        if (speechTracking) {
            QVERIFY(waitForTask(m_coordinator->setAudioRecordingEnabled(true)));
            QTRY_VERIFY(m_coordinator->isAudioTrackingActive());
        }
        // Set after tracking has started, so the flag can disagree with what the item shows.
        m_coordinator->permissionManager().setUserAudioPermission(permissionFlag);
        if (continuousRecording)
            QVERIFY(!waitForTask(ContinuousRecorder::shared().startRecording()));

        const QString targetText = target ? QStringLiteral("true") : QStringLiteral("false");
        LogCapture log;
        m_view->audioAction()->trigger();

        // Exactly one PATCH, whose body holds only allow_audio_recording set to the target.
        QTRY_COMPARE(m_server.backend().requestsTo(QStringLiteral("/users/permissions")).size(), 1);
        const FakeBackend::Request request = m_server.backend().requestsTo(QStringLiteral("/users/permissions")).first();
        QCOMPARE(request.method, QByteArray("PATCH"));
        QCOMPARE(request.jsonBody(), (QJsonObject{{QStringLiteral("allow_audio_recording"), target}}));
        // The stored permission takes the target, and tracking reaches it asynchronously.
        QCOMPARE(m_coordinator->permissionManager().userAudioPermission(), target);
        QTRY_COMPARE(m_coordinator->isAudioTrackingActive(), target);

        // Narrows the log count to the System category at the given level.
        const auto count = [&](Logger::Level level, const QString &message) {
            return log.count(level, Logger::Category::System, message);
        };
        QCOMPARE(count(Logger::Level::Info, QStringLiteral("🎙️ toggleAudioRecording() requested, target state=") + targetText), 1);
        // The alignment succeeds in every row.
        QCOMPARE(count(Logger::Level::Info, QStringLiteral("🎙️ Audio permission alignment result: true")), 1);
        QCOMPARE(count(Logger::Level::Info, QStringLiteral("🎙️ Syncing audio permission to database: ") + targetText), 1);
        // The success line is logged only after the reply comes back, so the test waits for it.
        QTRY_COMPARE(count(Logger::Level::Info, QStringLiteral("🎙️ Database updated successfully")), 1);
    }

    void failedDatabaseUpdateKeepsTheLocalState()
    {
        // The update fails with a server error while the local switch still goes ahead.
        m_server.backend().on("PATCH", QStringLiteral("/users/permissions"), FakeBackend::Reply::json(500, "{}"));
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());

        LogCapture log;
        m_view->audioAction()->trigger();

        QTRY_COMPARE(log.count(Logger::Level::Error, Logger::Category::System,
                               QStringLiteral("🎙️ Failed to update database (but local recording continues)")),
                     1);
        // Tracking turns on in spite of the failed update, and the label follows it.
        QTRY_VERIFY(m_coordinator->isAudioTrackingActive());
        QCOMPARE(m_view->audioAction()->text(), QStringLiteral("Stop Audio Recording"));
        // The reply handler persists across tests, so the success reply is put back.
        m_server.backend().on("PATCH", QStringLiteral("/users/permissions"), FakeBackend::Reply::json(200, "{}"));
    }

    void recordingSwitchesDoNothingBeforeOnboarding()
    {
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), false);
        m_appState->setCurrentUser(signedInUser());

        LogCapture log;
        // Calls the toggles directly, bypassing the actions.
        m_view->toggleAudioRecording();
        m_view->toggleMeetingRecording();
        // Gives any asynchronous work 50 ms to show itself before the checks.
        QTest::qWait(50);

        QVERIFY(!m_coordinator->permissionManager().userAudioPermission());
        QVERIFY(!MeetingRecorder::shared().isRecording());
        // Not a single System Info line, which means neither toggle started.
        QVERIFY(log.messages(Logger::Level::Info, Logger::Category::System).isEmpty());
        QCOMPARE(m_server.backend().requestsTo(QStringLiteral("/users/permissions")).size(), 0);
    }

    void meetingSwitchStartsAfterADetectionPassAndStops()
    {
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());
        // Seeds a meeting name that the switch's detection pass is expected to clear.
        MeetingDetector::shared().hasShownNotificationForMeeting().insert(QStringLiteral("Weekly sync"));

        m_view->meetingAction()->trigger();

        QTRY_VERIFY(MeetingRecorder::shared().isRecording());
        QVERIFY(MeetingDetector::shared().hasShownNotificationForMeeting().isEmpty());
        // The title takes the form "Meeting - yyyy-MM-dd HH:mm".
        static const QRegularExpression title(QStringLiteral("^Meeting - \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$"));
        QVERIFY2(title.match(MeetingRecorder::shared().currentMeetingTitle()).hasMatch(),
                 qPrintable(MeetingRecorder::shared().currentMeetingTitle()));
        QCOMPARE(m_view->meetingAction()->text(), QStringLiteral("Stop Meeting"));

        // A second trigger stops the meeting that the first one started.
        m_view->meetingAction()->trigger();

        QTRY_VERIFY(!MeetingRecorder::shared().isRecording());
        QCOMPARE(m_view->meetingAction()->text(), QStringLiteral("Start Meeting"));
    }

    // The tray lists Quit and the recording switches with their shortcuts;
    // they work in the window too, tray or not, through its "Kestrin" menu.
    void shortcutsWorkInTheWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("tray") << true;
    }

    void shortcutsWorkInTheWindow()
    {
        QFETCH(bool, tray);
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());
        m_view.reset();
        m_window = std::make_unique<QMainWindow>();
        // The window is passed in both rows; only the tray mode differs.
        m_view = std::make_unique<KestrinMenuBarView>(
            *m_appState, *m_coordinator, [] {}, m_window.get(), nullptr,
            tray ? KestrinMenuBarView::Tray::always : KestrinMenuBarView::Tray::whenAvailable);
        // In this environment whenAvailable gives no tray, so the rows cover both cases.
        QCOMPARE(m_view->usesSystemTray(), tray);
        int quits = 0;
        // Replaces the quit behaviour, so Ctrl+Q only counts.
        m_view->setQuitHandler([&] { ++quits; });

        // One "Kestrin" menu in the bar either way, and it is the view's window menu.
        const QList<QAction *> bar = m_window->menuBar()->actions();
        QCOMPARE(bar.size(), 1);
        QCOMPARE(bar.first()->text(), QStringLiteral("Kestrin"));
        QCOMPARE(bar.first()->menu(), m_view->windowMenu());

        m_window->show();
        // Key clicks reach the shortcuts only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits, 1);

        QTest::keyClick(m_window.get(), Qt::Key_M, Qt::ControlModifier);
        QTRY_VERIFY(MeetingRecorder::shared().isRecording());
        QTest::keyClick(m_window.get(), Qt::Key_M, Qt::ControlModifier);
        QTRY_VERIFY(!MeetingRecorder::shared().isRecording());

        // Each Ctrl+R sends its own permission update, which gives one request and then two.
        QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(m_coordinator->isAudioTrackingActive());
        QTRY_COMPARE(m_server.backend().requestsTo(QStringLiteral("/users/permissions")).size(), 1);
        QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(!m_coordinator->isAudioTrackingActive());
        QTRY_COMPARE(m_server.backend().requestsTo(QStringLiteral("/users/permissions")).size(), 2);
    }

    // With a tray, the user's closing of the window hides it and the program
    // runs on, until "Open Kestrin" brings it back; without one, closing ends
    // the program. Quitting closes the window either way.
    void closingTheWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("tray") << true;
    }

    void closingTheWindow()
    {
        QFETCH(bool, tray);
        m_view.reset();
        m_window = std::make_unique<QMainWindow>();
        QMainWindow *window = m_window.get();
        // The show-window callback shows the window again, which is what "Open" uses.
        m_view = std::make_unique<KestrinMenuBarView>(
            *m_appState, *m_coordinator, [window] { window->show(); }, window, nullptr,
            tray ? KestrinMenuBarView::Tray::always : KestrinMenuBarView::Tray::whenAvailable);
        // With a tray the view turns quitOnLastWindowClosed off, so hiding the window does not end
        // the program.
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !tray);

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The window manager's close button reaches the window as this event.
        QCloseEvent userClose;
        // Accepted only without a tray; with one the event is ignored and the window is hidden, so
        // it is invisible in both rows.
        QCoreApplication::sendEvent(window->windowHandle(), &userClose);
        QCOMPARE(userClose.isAccepted(), !tray);
        QVERIFY(!window->isVisible());

        // Open runs the show-window callback given above.
        m_view->openAction()->trigger();
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Quitting closes every window this way, and stops if one refuses.
        QVERIFY(window->windowHandle()->close());
        QVERIFY(!window->isVisible());

        // The program's own setting comes back with the view.
        m_view.reset();
        // Destroying the view restores the setting to true.
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    }

    void meetingTitleUsesLocalMinutes()
    {
        // Seconds are dropped and hours are padded: 09:05:42 on 3 March 2025 gives "09:05".
        QCOMPARE(KestrinMenuBarView::meetingTitle(QDateTime(QDate(2025, 3, 3), QTime(9, 5, 42))),
                 QStringLiteral("Meeting - 2025-03-03 09:05"));
    }

    void applicationItemsOpenTheWindowAndQuit()
    {
        // Replaces the quit behaviour so triggering Quit only counts.
        int quits = 0;
        m_view->setQuitHandler([&] { ++quits; });

        m_view->openAction()->trigger();
        // Open runs the counting callback given in init.
        QCOMPARE(m_shownMainWindow, 1);
        m_view->quitAction()->trigger();
        QCOMPARE(quits, 1);
    }

    // With the audio module off a start would record nothing: the item says
    // so, is disabled, and sends no consent.
    void audioItemSaysWhatItWillDo_data()
    {
        // The value set for USE_AUDIO_RECORDING_MODULE (empty means unset), the expected title and
        // enabled state, and how many permission updates a toggle sends.
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("consentsSent");
        QTest::newRow("module on") << QByteArray("true") << QStringLiteral("Start Audio Recording") << true << 1;
        QTest::newRow("module off") << QByteArray("false") << QStringLiteral("Audio Recording Off in This Build")
                                    << false << 0;
        // An unset variable acts the same as "false".
        QTest::newRow("module unset") << QByteArray() << QStringLiteral("Audio Recording Off in This Build") << false
                                      << 0;
    }

    void audioItemSaysWhatItWillDo()
    {
        QFETCH(QByteArray, module);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        QFETCH(int, consentsSent);
        ScopedEnv audioModule;
        // Overrides, for this test, the "true" that m_audioSwitch sets for every test.
        if (module.isEmpty())
            audioModule.unset("USE_AUDIO_RECORDING_MODULE");
        else
            audioModule.set("USE_AUDIO_RECORDING_MODULE", module);
        // Rebuilt after the variable changes, so the new coordinator and view see this row's
        // value.
        remakeView(KestrinMenuBarView::Tray::whenAvailable);
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());

        QCOMPARE(m_view->audioAction()->text(), title);
        QCOMPARE(m_view->audioAction()->isEnabled(), enabled);
        QVERIFY(m_view->audioAction()->isVisible());
        // When disabled, the tool tip names the variable that turns the module on.
        if (!enabled)
            QVERIFY(m_view->audioAction()->toolTip().contains(QStringLiteral("USE_AUDIO_RECORDING_MODULE")));
        // Toggled directly, so a disabled item is tested for sending nothing even when called.
        m_view->toggleAudioRecording();
        if (consentsSent > 0)
            QTRY_COMPARE(m_server.backend().requestsTo(QStringLiteral("/users/permissions")).size(), consentsSent);
        // Waits 50 ms more, then checks that no further update was sent.
        QTest::qWait(50);
        QCOMPARE(m_server.backend().requestsTo(QStringLiteral("/users/permissions")).size(), consentsSent);
        // Waits until the coordinator has no alignment left running before it is destroyed.
        QTRY_COMPARE(m_coordinator->pendingAlignments(), 0);
        // View first, then the coordinator it references, while this row's variable is still in
        // place.
        m_view.reset();
        m_coordinator.reset();
    }

    // The tray marks a recording of the microphone in its icon and tool tip.
    void trayShowsWhileTheMicrophoneIsRecorded()
    {
        // Tray only, with no window.
        remakeView(KestrinMenuBarView::Tray::always);
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_appState->setCurrentUser(signedInUser());
        QSystemTrayIcon *tray = m_view->trayIcon();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), QStringLiteral("Kestrin"));
        // The idle icon rendered at 32×32, kept for comparing later states.
        const QImage idle = tray->icon().pixmap(32, 32).toImage();

        QVERIFY(waitForTask(m_coordinator->setAudioRecordingEnabled(true)));
        QTRY_VERIFY(m_coordinator->isAudioTrackingActive());
        QCOMPARE(tray->toolTip(), QStringLiteral("Kestrin: recording the microphone"));
        // While tracking runs, the icon differs from the idle one.
        QVERIFY(tray->icon().pixmap(32, 32).toImage() != idle);

        QVERIFY(waitForTask(m_coordinator->setAudioRecordingEnabled(false)));
        QTRY_VERIFY(!m_coordinator->isAudioTrackingActive());
        QCOMPARE(tray->toolTip(), QStringLiteral("Kestrin"));
        // Back to the exact idle image once tracking stops.
        QCOMPARE(tray->icon().pixmap(32, 32).toImage(), idle);

        // A meeting recording also counts as recording the microphone in the tool tip.
        QVERIFY(waitForTask(MeetingRecorder::shared().startRecording(QStringLiteral("Standup"))));
        QCOMPARE(tray->toolTip(), QStringLiteral("Kestrin: recording the microphone"));
    }

private:
    // Turns the audio module on for every test unless a test overrides it.
    ScopedEnv m_audioSwitch{"USE_AUDIO_RECORDING_MODULE", "true"};
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_meetingsDir;
    QTemporaryDir m_continuousDir;
    // Starts false, so the shared continuous recorder refuses to start until a test opens the
    // microphone.
    bool m_microphoneAllowed = false;
    // The recorders the program's shared() hands out, as the shell owns them.
    std::optional<SharedInstance<MeetingRecorder>::Owner> m_meetingRecorder;
    // Held for the whole run, like the meeting recorder above.
    std::optional<SharedInstance<ContinuousRecorder>::Owner> m_continuousRecorder;
    std::optional<SharedInstance<MeetingDetector>::Owner> m_meetingDetector;
    // Serves the apps list and permission updates and records each request the view's actions
    // send.
    BackendTestServer m_server;
    // Made in init and reset in cleanup, with the view reset first.
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_coordinator;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<KestrinMenuBarView> m_view;
    // Incremented by the show-window callback given to the view in init and in remakeView.
    int m_shownMainWindow = 0;
};

// Runs with a full application object, since these tests use windows, menus and a tray icon.
QTEST_MAIN(ShellMenuBarTests)
#include "ShellMenuBarTests.moc"
