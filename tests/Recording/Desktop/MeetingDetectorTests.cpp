#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/MeetingRecorderControl.h"
#include "Features/Meetings/UI/CustomNotificationManager.h"
#include "Features/Meetings/UI/CustomNotificationView.h"
#include "Features/Meetings/UI/CustomNotificationWindow.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"
#include "Platform/X11/X11DisplayFactory.h"

#include "LogCapture.h"
#include "ManualTimers.h"
#include "MeetingTestServices.h"
#include "NotificationRecorder.h"
#include "TestWindowProcess.h"
#include "WaitForTask.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <list>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The detector on the private desktop: real windows of given titles, owners
// and process names, the real popup and recorder, the desktop's
// notification service played by the test, and the test's clock.
class MeetingDetectorTests : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NotificationRecorder> m_notifications;
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<WindowList> m_windows;
    QTemporaryDir m_meetingsDir;
    std::unique_ptr<MeetingRecorder> m_recorder;
    std::unique_ptr<MeetingRecorderControl> m_control;
    std::unique_ptr<CustomNotificationManager> m_popups;
    std::unique_ptr<MeetingDetector> m_detector;
    std::list<TestWindowProcess> m_shown;
    // Whether the recorder hears anything; without, it refuses to start.
    bool m_canHear = true;
    // While set, a start waits for this answer on the microphone.
    std::shared_ptr<QPromise<bool>> m_heldPermission;

    TestWindowProcess *showWindow(const QString &title, const QString &wmClass = u"chrome,Google-chrome"_s,
                                  const QString &processName = {})
    {
        TestWindowProcess &window = m_shown.emplace_back();
        QStringList arguments{u"--title"_s, title, u"--wm-class"_s, wmClass};
        if (!processName.isEmpty())
            arguments << u"--process-name"_s << processName;
        if (!window.start(arguments)) {
            qWarning("window did not start: %s", qPrintable(window.error()));
            return nullptr;
        }
        if (!processName.isEmpty() && !QTest::qWaitFor([&] { return processKnown(processName); }, 20'000)) {
            qWarning("the window list never named the window's process");
            return nullptr;
        }
        return &window;
    }

    CustomNotificationWindow *popup() const { return m_popups->currentNotification(); }

    // The window list reads a new window's process off its own thread: the
    // first pass is run once it knows it, as a later pass would.
    bool processKnown(const QString &executableName) const
    {
        const std::optional<WindowSnapshot> snapshot = m_windows->snapshot();
        return snapshot
            && std::any_of(snapshot->applications.cbegin(), snapshot->applications.cend(),
                           [&](const RunningApplication &app) { return app.executableName == executableName; });
    }

    // The first pass and then the confirmation: a find is offered by now.
    void runFirstPassAndConfirmation()
    {
        m_timers->advance(MeetingDetector::firstPassDelay);
        m_timers->advance(MeetingDetector::confirmationDelay);
    }

    void press(bool record)
    {
        CustomNotificationView *view = popup()->view();
        QTest::mouseClick(record ? view->recordButton() : view->dismissButton(), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_notifications = std::make_unique<NotificationRecorder>();
        QVERIFY(m_notifications->isRegistered());
    }

    void init()
    {
        m_timers = std::make_unique<ManualTimers>();
        m_windows.reset(WindowListFactory::create(nullptr));
        QVERIFY2(m_windows->isAvailable(), qPrintable(m_windows->unavailableReason()));
        m_canHear = true;
        m_heldPermission.reset();
        MeetingRecorder::Services recording = meetingTestServices(m_meetingsDir.path());
        recording.requestAudioPermission = [this]() -> QCoro::Task<bool> {
            if (const std::shared_ptr<QPromise<bool>> held = m_heldPermission) {
                QFuture<bool> answer = held->future();
                co_return co_await std::move(answer);
            }
            co_return m_canHear;
        };
        m_recorder = std::make_unique<MeetingRecorder>(std::move(recording));
        m_control = std::make_unique<MeetingRecorderControl>(*m_recorder);
        m_popups = std::make_unique<CustomNotificationManager>(m_timers->factory(), X11DisplayFactory::shared());
        MeetingDetector::Services services;
        services.windows = m_windows.get();
        services.recorder = m_control.get();
        services.timers = m_timers->factory();
        services.clock = [timers = m_timers.get()] { return timers->now(); };
        m_detector = std::make_unique<MeetingDetector>(services);
        m_detector->setNotificationPresenter(m_popups.get());
    }

    void cleanup()
    {
        m_detector.reset();
        m_popups.reset();
        m_control.reset();
        if (m_recorder)
            waitForTask(m_recorder->whenSavingsDone());
        m_recorder.reset();
        m_windows.reset();
        m_timers.reset();
        m_shown.clear();
    }

    void offersZoomMeetingsNotItsOtherWindows_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("processName");
        QTest::addColumn<bool>("offered");
        QTest::newRow("meeting") << u"Design review (1)"_s << u"zoom"_s << true;
        QTest::newRow("long title") << u"Quarterly business review"_s << u"zoom"_s << true;
        QTest::newRow("home") << u"Zoom Workplace"_s << u"zoom"_s << false;
        QTest::newRow("settings") << u"Settings"_s << u"zoom"_s << false;
        // Not the Zoom client, and the title carries no sign of a meeting.
        QTest::newRow("another zoom-named app") << u"Quarterly business review"_s << u"zoomish"_s << false;
    }

    void offersZoomMeetingsNotItsOtherWindows()
    {
        QFETCH(QString, title);
        QFETCH(QString, processName);
        QFETCH(bool, offered);
        QVERIFY(showWindow(title, u"zoom,zoom"_s, processName));
        const LogCapture log;
        runFirstPassAndConfirmation();
        QCOMPARE(popup() != nullptr, offered);
        if (offered) {
            QCOMPARE(m_detector->detectedMeeting()->appName, u"Zoom"_s);
            QCOMPARE(m_detector->detectedMeeting()->windowTitle, title);
        } else if (processName == u"zoom"_s) {
            QVERIFY(log.count(Logger::Level::Info, Logger::Category::Meeting,
                              u"❌ Not a meeting window (home screen or settings)"_s)
                    > 0);
        }
    }

    void looksPastExcludedOwners_data()
    {
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<bool>("offered");
        QTest::newRow("browser") << u"chrome,Google-chrome"_s << true;
        QTest::newRow("Control Centre") << u"centre,Control Centre"_s << false;
        QTest::newRow("ControlCenter") << u"center,ControlCenter"_s << false;
        QTest::newRow("Finder") << u"finder,Finder"_s << false;
    }

    void looksPastExcludedOwners()
    {
        QFETCH(QString, wmClass);
        QFETCH(bool, offered);
        QVERIFY(showWindow(u"Weekly meeting - Google Chrome"_s, wmClass));
        runFirstPassAndConfirmation();
        QCOMPARE(popup() != nullptr, offered);
        if (offered) {
            QCOMPARE(m_detector->detectedMeeting()->appName, u"Google Meet"_s);
            QCOMPARE(m_detector->detectedMeeting()->windowTitle, u"Weekly meeting"_s);
        }
    }

    void leavesTheZoomClientsWindowsToItsOwnPath()
    {
        // "Zoom" with a dash looks like a meeting to the other-application
        // path, but the client's windows are the Zoom path's, which finds
        // the title too short to be one.
        QVERIFY(showWindow(u"Zoom - Weekly"_s, u"zoom,zoom"_s, u"zoom"_s));
        runFirstPassAndConfirmation();
        QCOMPARE(popup(), nullptr);
    }

    void aWindowClosedWithinTheConfirmationIsNotOffered()
    {
        TestWindowProcess *window = showWindow(u"Weekly meeting - Google Chrome"_s);
        QVERIFY(window);
        const LogCapture log;
        m_timers->advance(MeetingDetector::firstPassDelay);
        QVERIFY2(window->closeWindow(), qPrintable(window->error()));
        m_timers->advance(MeetingDetector::confirmationDelay);
        QCOMPARE(popup(), nullptr);
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Meeting,
                           u"Meeting window or audio no longer active, skipping notification"_s),
                 1);
        QVERIFY(!m_detector->recordingWindowId());
    }

    void offersNothingWithinTenSecondsOfThePreviousPopup()
    {
        QVERIFY(showWindow(u"Weekly meeting - Google Chrome"_s));
        runFirstPassAndConfirmation(); // t = 3 s
        QPointer<CustomNotificationWindow> first = popup();
        QVERIFY(first);
        press(false);
        QTRY_VERIFY(!first);

        TestWindowProcess *second = showWindow(u"Team standup | Microsoft Teams"_s);
        QVERIFY(second);
        const LogCapture log;
        m_timers->advance(MeetingDetector::detectionInterval); // t = 6 s: too soon
        QCOMPARE(log.messages(Logger::Level::Info, Logger::Category::Meeting)
                     .filter(u"Skipping notification - too soon after last one"_s)
                     .size(),
                 1);
        m_timers->advance(2 * MeetingDetector::detectionInterval + MeetingDetector::confirmationDelay); // t = 18 s
        QCOMPARE(popup(), nullptr); // its window stays marked as handed on

        m_detector->checkForMeetingsNow(); // as when the app becomes active
        m_timers->advance(MeetingDetector::confirmationDelay);
        QVERIFY(popup());
        QCOMPARE(m_detector->recordingWindowId(), std::optional<quint32>(second->windowId()));
    }

    // A closed window's number goes to later windows: once it is gone, the
    // detector forgets having offered it.
    void forgetsOfferedWindowsOnceClosed()
    {
        TestWindowProcess *window = showWindow(u"Weekly meeting - Google Chrome"_s);
        QVERIFY(window);
        runFirstPassAndConfirmation();
        QVERIFY(popup());
        press(false);
        const QString key = u"meeting_"_s + QString::number(window->windowId());
        QVERIFY(m_detector->hasShownNotificationForMeeting().contains(key));

        m_timers->advance(MeetingDetector::detectionInterval);
        QVERIFY(m_detector->hasShownNotificationForMeeting().contains(key));
        QVERIFY2(window->closeWindow(), qPrintable(window->error()));
        m_timers->advance(MeetingDetector::detectionInterval);
        QVERIFY(!m_detector->hasShownNotificationForMeeting().contains(key));
    }

    void stopsTheRecordingWhenItsWindowGoes_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("retitle"); // empty: the window closes
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QString>("recordedTitle");
        QTest::newRow("closed") << u"Weekly meeting - Google Chrome"_s << QString() << true << u"Weekly meeting"_s;
        QTest::newRow("Meet tab left") << u"Meet - abc-defg-hij - Google Chrome"_s << u"New Tab - Google Chrome"_s
                                       << true << u"abc-defg-hij"_s;
        QTest::newRow("Meet tab untitled") << u"Meet - abc-defg-hij - Google Chrome"_s << u""_s << false
                                           << u"abc-defg-hij"_s;
        QTest::newRow("Teams retitled") << u"Standup | Microsoft Teams"_s << u"Chat | Slack"_s << false
                                        << u"Standup"_s;
    }

    void stopsTheRecordingWhenItsWindowGoes()
    {
        QFETCH(QString, title);
        QFETCH(QString, retitle);
        QFETCH(bool, stops);
        QFETCH(QString, recordedTitle);
        TestWindowProcess *window = showWindow(title);
        QVERIFY(window);
        runFirstPassAndConfirmation();
        QVERIFY(popup());
        press(true);
        QTRY_VERIFY(m_recorder->isRecording());
        QCOMPARE(m_recorder->currentMeetingTitle(), recordedTitle);

        if (retitle.isNull())
            QVERIFY2(window->closeWindow(), qPrintable(window->error()));
        else if (retitle.isEmpty())
            QVERIFY2(window->retitle(u" "_s.trimmed()), qPrintable(window->error()));
        else
            QVERIFY2(window->retitle(retitle), qPrintable(window->error()));
        const qsizetype before = m_notifications->notifications().size();
        m_timers->advance(MeetingDetector::detectionInterval);
        QCOMPARE(!m_recorder->isRecording(), stops);
        if (!stops) {
            QCOMPARE(m_detector->recordingWindowId(), std::optional<quint32>(window->windowId()));
            return;
        }
        QTRY_COMPARE(m_notifications->notifications().size(), before + 1);
        const NotificationRecorder::Notification posted = m_notifications->notifications().last();
        QCOMPARE(posted.summary, u"Recording Stopped"_s);
        QCOMPARE(posted.body, u"Your meeting recording has been saved and is being processed."_s);
        QVERIFY(!m_detector->recordingWindowId());
        QVERIFY(!m_detector->lastDetectedMeeting());
        QVERIFY(m_detector->hasShownNotificationForMeeting().isEmpty());
    }

    void forgetsTheWindowOnceNothingIsRecordedFromIt_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("dismissed") << u"dismiss"_s;
        QTest::newRow("expired") << u"expire"_s;
        QTest::newRow("recording stopped elsewhere") << u"stop"_s;
        QTest::newRow("the start failed") << u"refused"_s;
    }

    void forgetsTheWindowOnceNothingIsRecordedFromIt()
    {
        QFETCH(QString, ending);
        TestWindowProcess *first = showWindow(u"Weekly meeting - Google Chrome"_s);
        QVERIFY(first);
        runFirstPassAndConfirmation();
        QVERIFY(popup());
        QCOMPARE(m_detector->recordingWindowId(), std::optional<quint32>(first->windowId()));
        if (ending == u"dismiss"_s) {
            press(false);
        } else if (ending == u"expire"_s) {
            m_timers->advance(CustomNotificationWindow::autoCloseDelay);
        } else if (ending == u"refused"_s) {
            // Nothing to record from: the recorder says no, and nothing is watched.
            m_canHear = false;
            press(true);
            QTRY_VERIFY(!m_detector->recordingWindowId());
            QVERIFY(!m_recorder->isRecording());
        } else {
            press(true);
            QTRY_VERIFY(m_recorder->isRecording());
            auto stop = m_recorder->stopRecording(); // the overlay's or the menu's stop
            QVERIFY(!m_recorder->isRecording());
        }
        QVERIFY(!m_detector->recordingWindowId());
        QVERIFY(!m_detector->lastDetectedMeeting());

        // The other-application path runs again: a later meeting is offered,
        // and a manual recording is not held to the first window.
        m_timers->advance(MeetingDetector::notificationCooldown);
        TestWindowProcess *second = showWindow(u"Team standup | Microsoft Teams"_s);
        QVERIFY(second);
        m_timers->advance(MeetingDetector::detectionInterval + MeetingDetector::confirmationDelay);
        QTRY_VERIFY(popup() && popup()->isVisible());
        QCOMPARE(m_detector->recordingWindowId(), std::optional<quint32>(second->windowId()));
    }

    // The menu's meeting switch (Ctrl+M, the tray) with a meeting window
    // open: it forgets what was offered, runs a pass, then starts the
    // recorder itself. Nothing is offered of the meeting being recorded: a
    // find awaiting confirmation is dropped, one confirmed while the start
    // still asks for the microphone is not shown, and a popup on screen is
    // withdrawn, its meeting watched as if Record had been pressed.
    void aRecordingStartedElsewhereLeavesNothingOffered_data()
    {
        QTest::addColumn<bool>("popupFirst");
        QTest::addColumn<bool>("startHeld");
        QTest::newRow("found, not yet offered") << false << false;
        QTest::newRow("start still asking") << false << true;
        QTest::newRow("popup on screen") << true << false;
    }

    void aRecordingStartedElsewhereLeavesNothingOffered()
    {
        QFETCH(bool, popupFirst);
        QFETCH(bool, startHeld);
        TestWindowProcess *window = showWindow(u"Weekly meeting - Google Chrome"_s);
        QVERIFY(window);
        m_timers->advance(MeetingDetector::firstPassDelay);
        if (popupFirst) {
            m_timers->advance(MeetingDetector::confirmationDelay);
            QVERIFY(popup());
        }
        QPointer<CustomNotificationWindow> shown = popup();

        // The switch, as the menu runs it.
        m_detector->hasShownNotificationForMeeting().clear();
        m_detector->checkForMeetings();
        if (startHeld)
            m_heldPermission = std::make_shared<QPromise<bool>>();
        QCoro::Task<bool> start = m_recorder->startRecording(u"Meeting - 2026-01-05 10:00"_s);
        if (startHeld) {
            m_heldPermission->start();
            m_timers->advance(MeetingDetector::confirmationDelay);
            QCOMPARE(popup(), nullptr);
            m_heldPermission->addResult(true);
            m_heldPermission->finish();
        }
        QVERIFY(waitForTask(std::move(start)));
        QVERIFY(m_recorder->isRecording());

        m_timers->advance(MeetingDetector::confirmationDelay);
        QTRY_VERIFY(!shown);
        QCOMPARE(popup(), nullptr);
        // Not when the app comes to the front either, while it records.
        m_detector->checkForMeetingsNow();
        m_timers->advance(MeetingDetector::confirmationDelay + MeetingDetector::detectionInterval);
        QCOMPARE(popup(), nullptr);

        if (!popupFirst) {
            QVERIFY(!m_detector->recordingWindowId());
            return;
        }
        QCOMPARE(m_detector->recordingWindowId(), std::optional<quint32>(window->windowId()));
        QVERIFY2(window->closeWindow(), qPrintable(window->error()));
        m_timers->advance(MeetingDetector::detectionInterval);
        QVERIFY(!m_recorder->isRecording());
    }

    // Window titles name people and subjects, and a tab the meeting left may
    // show a mail: over a whole run (a Zoom home window and an excluded one
    // beside the meeting, the recording's checks, the tab moving on, then a
    // Zoom meeting) no info line of the detector names one, and each
    // verdict on a window is said once, not at every pass.
    void keepsWindowTitlesOutOfTheInfoLog()
    {
        const QString zoomHome = u"Zoom Workplace - Alex Morgan"_s;
        const QString excluded = u"Layoffs planning meeting - Google Chrome"_s;
        const QString meet = u"Meet - abc-defg-hij - Google Chrome"_s;
        const QString mail = u"Re: Salary review for Alex - Mail - Google Chrome"_s;
        const QString zoomMeeting = u"Alex Morgan's Zoom Meeting"_s;
        QVERIFY(showWindow(zoomHome, u"zoom,zoom"_s, u"zoom"_s));
        QVERIFY(showWindow(excluded, u"finder,Finder"_s));
        TestWindowProcess *tab = showWindow(meet);
        QVERIFY(tab);

        const LogCapture log(Logger::Level::Info);
        runFirstPassAndConfirmation();
        QVERIFY(popup());
        press(true);
        QTRY_VERIFY(m_recorder->isRecording());
        m_timers->advance(3 * MeetingDetector::detectionInterval);
        QVERIFY(m_recorder->isRecording());
        QVERIFY2(tab->retitle(mail), qPrintable(tab->error()));
        m_timers->advance(MeetingDetector::detectionInterval);
        QVERIFY(!m_recorder->isRecording());

        m_timers->advance(MeetingDetector::notificationCooldown);
        QVERIFY(showWindow(zoomMeeting, u"zoom,zoom"_s, u"zoom"_s));
        m_timers->advance(MeetingDetector::detectionInterval + MeetingDetector::confirmationDelay);
        QVERIFY(popup());
        QCOMPARE(m_detector->detectedMeeting()->windowTitle, zoomMeeting);
        press(false);
        m_timers->advance(3 * MeetingDetector::detectionInterval);

        QStringList written;
        for (const Logger::Level level : {Logger::Level::Info, Logger::Level::Warning, Logger::Level::Error})
            written += log.messages(level, Logger::Category::Meeting);
        const QStringList titles{zoomHome, excluded, meet, u"abc-defg-hij"_s, mail, u"Salary review"_s, zoomMeeting};
        for (const QString &title : titles)
            QVERIFY2(written.filter(title).isEmpty(), qPrintable(written.filter(title).join(u'\n')));
        QCOMPARE(written.count(u"❌ Not a meeting window (home screen or settings)"_s), 1);
        QCOMPARE(written.count(u"✅ This is a meeting window!"_s), 1);
        QCOMPARE(written.count(u"🔔 Attempting to show meeting notification"_s), 2);
    }

    void keepsItsOwnTimings()
    {
        // The program's own timers and clock: the first pass after 1 s, the
        // confirmation 2 s later, the next pass 5 s after the first. Only
        // lower bounds are checked: a busy machine is late, never early.
        m_detector.reset();
        MeetingDetector::Services services;
        services.windows = m_windows.get();
        services.recorder = m_control.get();
        TestWindowProcess *window = showWindow(u"Weekly meeting - Google Chrome"_s);
        QVERIFY(window);
        QElapsedTimer clock;
        clock.start();
        MeetingDetector detector(services);
        detector.setNotificationPresenter(m_popups.get());
        QTRY_VERIFY_WITH_TIMEOUT(popup(), 20000);
        QVERIFY(clock.elapsed() >= 3000);
        QCOMPARE(detector.detectedMeeting()->appName, u"Google Meet"_s);

        press(true);
        QTRY_VERIFY(m_recorder->isRecording());
        QVERIFY2(window->closeWindow(), qPrintable(window->error()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        QVERIFY(clock.elapsed() >= 6000);
    }
};

QTEST_MAIN(MeetingDetectorTests)
#include "MeetingDetectorTests.moc"
