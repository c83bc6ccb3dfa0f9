/*
 * Qt Test suite that checks how ActivityTrackingCoordinator builds its screen and speech trackers
 * from environment switches, follows the user's consent, and aligns a screen recorder and a
 * continuous microphone recorder. Each test builds a coordinator from services(), whose callables
 * record into fixture members (m_synced, m_storeContinuous, m_facilitiesAsked) that the test then
 * compares. init() rebuilds every fake, recorder and the permission center before each test, and
 * initTestCase() points QSettings at a temporary folder so flags such as onboarding stay inside
 * the test. Alignments run later from the event loop, so tests call settle() or QTRY macros before
 * reading recorder state.
 */
#include "ActivityTracking/ActivityTrackingCoordinator.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"
#include "KestrinShared/Models/User.h"

#include "Fakes/FakeAccessibilityService.h"
#include "Fakes/FakeTextRecognizer.h"
#include "Fakes/FakeWindowCapture.h"
#include "Fakes/FakeWindowList.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "ScopedEnv.h"
#include "ScriptedSpeechRecognizer.h"
#include "WaitForTask.h"

#include "ActivityTracking/SpeechActivity/AudioActivityTracker.h"
#include "Recording/MeetingRecorder.h"

#include <QCoro/QCoroSignal>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Level = Logger::Level;
using Category = Logger::Category;

namespace {

// Builds a User with id "user-1" and every optional field empty; the two trailing arguments carry
// the screen and audio consent the tests vary.
User userAllowing(bool screen, bool audio)
{
    return User(std::nullopt, QStringLiteral("user-1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, screen, audio);
}

// Tells whether a shared library is loaded by searching the process's Linux memory map for the
// given text; an unreadable map gives false.
bool mapped(const QByteArray &library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// A recorder the test answers for: it records when a start succeeds, and a
// start may be held until the test lets it end.
class TestRecorder : public QObject
{
    Q_OBJECT

public:
    // Read by the handle's first callable, and set directly by tests to fake a recorder that was
    // already running.
    bool recording = false;
    // Decides both the new recording state and the answer of each start.
    bool startSucceeds = true;
    // When set, every start waits for release() before it sets recording and answers.
    bool holdStarts = false;
    // Counted on entry, so a held start already counts while recording is still false.
    int starts = 0;
    int stops = 0;

    // The three callables capture this, so the recorder must outlive any coordinator given the
    // handle; each coordinator is a local that ends before cleanup and the next init().
    ActivityTrackingCoordinator::RecorderHandle handle()
    {
        return {[this] { return recording; }, [this] { return start(); }, [this] { return stop(); }};
    }
    // Resumes every start that is waiting at its co_await on released.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    // Example: with holdStarts set, starts becomes 1 at once, and recording only takes
    // startSucceeds after release().
    QCoro::Task<bool> start()
    {
        ++starts;
        if (holdStarts)
            co_await qCoro(this, &TestRecorder::released);
        recording = startSucceeds;
        co_return startSucceeds;
    }
    // Clears recording whether or not it was set, so a stop sent to an idle recorder still shows
    // up as stops == 1.
    QCoro::Task<> stop()
    {
        ++stops;
        recording = false;
        co_return;
    }
};

// The coordinator makes the screen tracker only when the switch says so,
// and mirrors it.
class ActivityTrackingCoordinatorTests : public QObject
{
    Q_OBJECT

private:
    // With withWindowList false the facilities carry no window list, which, as
    // withoutAWindowListNoTrackerIsMade shows, leaves the coordinator without a screen tracker;
    // most recorder tests pass false so only the recorders are in play.
    ActivityTrackingCoordinator::Services services(bool withWindowList = true)
    {
        ActivityTrackingCoordinator::Services services;
        // Each push of the user's flags is kept in order; consentDrivesTheTracker expects exactly
        // one (true, false) pair.
        services.syncUserFlags = [this](bool screen, bool audio) { m_synced.append({screen, audio}); };
        // Each call is counted, so theTrackerFollowsTheSwitch can check that facilities are asked
        // for only when the tracker is made, and each call gets a new fake recognizer.
        services.screenFacilities = [this, withWindowList] {
            ++m_facilitiesAsked;
            ActivityTrackingCoordinator::ScreenFacilities facilities;
            if (withWindowList)
                facilities.windowList = m_windows;
            facilities.accessibility = m_accessibility;
            facilities.windowCapture = m_capture;
            facilities.textRecognizer = std::make_shared<FakeTextRecognizer>();
            return facilities;
        };
        // The permission center is owned by the fixture and given as a raw pointer, so it must
        // stay alive as long as the coordinator.
        services.permissionCenter = m_permissionCenter.get();
        services.timers = m_timers.factory();
        services.screenRecorder = m_screenRecorder->handle();
        services.continuousRecorder = m_continuousRecorder->handle();
        // Every stored continuous-recording state is appended; tests compare the whole list, so an
        // extra or missing store fails them.
        services.setContinuousRecording = [this](bool recording) { m_storeContinuous.append(recording); };
        services.hasProjects = [this] { return m_hasProjects; };
        services.speech.meetingRecorder = m_meeting.get();
        // Only the last recognizer made is kept; its parent owns it, and
        // theSpeechTrackerIsMirrored reads its running flag.
        services.speech.makeRecognizer = [this](QObject *parent) {
            m_recognizer = new ScriptedSpeechRecognizer(parent);
            return m_recognizer;
        };
        return services;
    }

    // Runs every alignment queued so far.
    static void settle(ActivityTrackingCoordinator &coordinator)
    {
        // QTRY_COMPARE spins the event loop until nothing is queued, failing after the default
        // five-second timeout.
        QTRY_COMPARE(coordinator.pendingAlignments(), 0);
    }

private Q_SLOTS:
    // The shared privacy filters read settings of the test's own.
    void initTestCase()
    {
        // A failed QVERIFY here stops the whole suite, since no test may write settings outside
        // this folder.
        QVERIFY(m_folder.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
        // The organization and application names choose the settings file inside that folder.
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ActivityTrackingCoordinatorTests"));
    }

    void init()
    {
        // Fresh fakes each test; the permission center below shares the same capture and
        // accessibility fakes that the screen facilities hand out.
        m_windows = std::make_shared<FakeWindowList>();
        m_accessibility = std::make_shared<FakeAccessibilityService>();
        m_capture = std::make_shared<FakeWindowCapture>();
        m_permissionCenter = std::make_unique<PermissionCenter>(PermissionCenter::Facilities{m_capture, m_accessibility, {}});
        m_facilitiesAsked = 0;
        m_synced.clear();
        m_screenRecorder = std::make_unique<TestRecorder>();
        m_continuousRecorder = std::make_unique<TestRecorder>();
        m_meeting = std::make_unique<MeetingRecorder>();
        m_recognizer = nullptr;
        m_storeContinuous.clear();
        m_hasProjects = true;
        // Onboarding counts as done by default; updatesAlignTheRecorders overrides it per row.
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
    }
    void cleanup()
    {
        // The permission center goes first, before the settings it may have written are cleared,
        // so no test's values reach the next.
        m_permissionCenter.reset();
        QSettings().clear();
    }

    void theTrackersFollowTheSwitches_data()
    {
        // Only the exact text "true" turns a module on: "TRUE" and "1" count as off, as the
        // expectations compare with "true".
        QTest::addColumn<QByteArray>("screen");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QString>("line");

        const QString made = QStringLiteral("ActivityTrackingCoordinator initialized");
        // Both modules count as off here, since audio is "TRUE", so the coordinator logs that all
        // modules are disabled instead of the usual line.
        QTest::newRow("both off") << QByteArray() << QByteArray("TRUE")
                                  << QStringLiteral("All activity tracking modules disabled via environment variables");
        QTest::newRow("screen only") << QByteArray("true") << QByteArray() << made;
        QTest::newRow("audio only") << QByteArray("1") << QByteArray("true") << made;
        QTest::newRow("both") << QByteArray("true") << QByteArray("true") << made;
    }
    void theTrackersFollowTheSwitches()
    {
        QFETCH(QByteArray, screen);
        QFETCH(QByteArray, audio);
        QFETCH(QString, line);
        // The switches are set before construction because tracker presence is checked right after
        // it.
        const ScopedEnv screenSwitch("USE_SCREEN_CAPTURE_MODULE", screen);
        const ScopedEnv audioSwitch("USE_AUDIO_RECORDING_MODULE", audio);

        LogCapture log;
        ActivityTrackingCoordinator coordinator(services());
        QCOMPARE(coordinator.screenActivityTracker() != nullptr, screen == "true");
        QCOMPARE(coordinator.audioActivityTracker() != nullptr, audio == "true");
        // Exactly one Info message in the Activity category is expected during construction.
        QCOMPARE(log.messages(Level::Info, Category::Activity), QStringList{line});
    }

    // The speech tracker runs by the user's audio consent, and the
    // coordinator mirrors it.
    void theSpeechTrackerIsMirrored()
    {
        // Audio consent alone (screen false) must start the speech tracker and its recognizer.
        const ScopedEnv audioSwitch("USE_AUDIO_RECORDING_MODULE", "true");
        ActivityTrackingCoordinator coordinator(services());
        QSignalSpy mirrored(&coordinator, &ActivityTrackingCoordinator::isAudioTrackingActiveChanged);

        coordinator.updateUserPermissions(userAllowing(false, true));
        QTRY_VERIFY(coordinator.isAudioTrackingActive());
        QVERIFY(m_recognizer->running);
        coordinator.stopAllTracking();
        QTRY_VERIFY(!coordinator.isAudioTrackingActive());
        QVERIFY(!m_recognizer->running);
        // One change when tracking starts and one when it stops.
        QCOMPARE(mirrored.count(), 2);
    }

    void updatesAlignTheRecorders_data()
    {
        // The first six columns set the scene (module switches, consent, onboarding, projects,
        // whether both recorders already run); the last three give the expected screen and
        // microphone states and whether the skip message is logged.
        QTest::addColumn<bool>("screenSwitch");
        QTest::addColumn<bool>("audioSwitch");
        QTest::addColumn<bool>("allowScreen");
        QTest::addColumn<bool>("allowAudio");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("hasProjects");
        QTest::addColumn<bool>("wereRecording");
        QTest::addColumn<bool>("screenRecording");
        QTest::addColumn<bool>("continuousRecording");
        QTest::addColumn<bool>("skipped");

        // Example: with both switches off and both recorders running, the screen recorder is left
        // recording while the microphone recorder is stopped.
        QTest::newRow("switches off: only the microphone stopped")
            << false << false << true << true << true << true << true << true << false << false;
        QTest::newRow("all met") << true << true << true << true << true << true << false << true << true << false;
        // Example: both switches and both consents, but no onboarding: the screen recorder stays
        // off and is logged as skipped, while the microphone recorder starts.
        QTest::newRow("not onboarded: the microphone alone")
            << true << true << true << true << false << true << false << false << true << true;
        // Without a project and without audio consent nothing records, and the screen start is
        // still logged as skipped.
        QTest::newRow("no project") << true << true << true << false << true << false << false << false << false
                                    << true;
        QTest::newRow("not onboarded stops the screen")
            << true << true << true << true << false << true << true << false << true << true;
        QTest::newRow("consent withdrawn") << true << true << false << false << true << true << true << false
                                           << false << false;
        QTest::newRow("audio switch off") << true << false << true << true << true << true << true << true << false
                                          << false;
    }
    void updatesAlignTheRecorders()
    {
        QFETCH(bool, screenSwitch);
        QFETCH(bool, audioSwitch);
        QFETCH(bool, allowScreen);
        QFETCH(bool, allowAudio);
        QFETCH(bool, onboarded);
        QFETCH(bool, hasProjects);
        QFETCH(bool, wereRecording);
        QFETCH(bool, screenRecording);
        QFETCH(bool, continuousRecording);
        QFETCH(bool, skipped);
        // An empty screen value and an audio value of "false" both count as off.
        const ScopedEnv screen("USE_SCREEN_CAPTURE_MODULE", screenSwitch ? "true" : "");
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", audioSwitch ? "true" : "false");
        QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), onboarded);
        m_hasProjects = hasProjects;
        // Set directly rather than through start, so the starts counters stay at zero.
        m_screenRecorder->recording = wereRecording;
        m_continuousRecorder->recording = wereRecording;

        LogCapture log;
        ActivityTrackingCoordinator coordinator(services(false));
        coordinator.updateUserPermissions(userAllowing(allowScreen, allowAudio));
        // The alignment runs from the event loop, not inside the call.
        QCOMPARE(m_storeContinuous, QList<bool>{});
        settle(coordinator);

        QCOMPARE(m_screenRecorder->recording, screenRecording);
        QCOMPARE(m_continuousRecorder->recording, continuousRecording);
        // One alignment makes exactly one store, holding the final microphone state.
        QCOMPARE(m_storeContinuous, QList<bool>{continuousRecording});
        QCOMPARE(log.count(Level::Info, Category::Activity,
                           QStringLiteral("Skipping auto-start of screen recording - onboarding prerequisites not met")),
                 skipped ? 1 : 0);
        // No row may end with the microphone alignment failing.
        QCOMPARE(log.count(Level::Error, Category::Activity,
                           QStringLiteral("Failed to align continuous audio recorder with saved permissions")),
                 0);
    }

    void aRefusedMicrophoneRecorder_data()
    {
        QTest::addColumn<QByteArray>("audioSwitch");
        QTest::addColumn<bool>("answer");

        // With the module on, the refused start makes the call answer false and the saved audio
        // permission stays false.
        QTest::newRow("switch on") << QByteArray("true") << false;
        // Nothing records then, and nothing needed to start.
        QTest::newRow("switch off") << QByteArray() << true;
    }
    void aRefusedMicrophoneRecorder()
    {
        QFETCH(QByteArray, audioSwitch);
        QFETCH(bool, answer);
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", audioSwitch);
        // Every start of the microphone recorder now fails.
        m_continuousRecorder->startSucceeds = false;
        ActivityTrackingCoordinator coordinator(services(false));

        // Captured after construction, so only messages from the calls below are counted.
        LogCapture log;
        QCOMPARE(waitForTask(coordinator.setAudioRecordingEnabled(true)), answer);
        QCOMPARE(coordinator.permissionManager().userAudioPermission(), answer);
        QVERIFY(!m_continuousRecorder->recording);
        // Whatever the answer, the last stored state is off, since nothing records.
        QCOMPARE(m_storeContinuous.last(), false);

        // Audio consent makes the next alignment try the refused recorder again; with the module
        // on that logs one error.
        coordinator.updateUserPermissions(userAllowing(false, true));
        settle(coordinator);
        QCOMPARE(log.count(Level::Error, Category::Activity,
                           QStringLiteral("Failed to align continuous audio recorder with saved permissions")),
                 answer ? 0 : 1);
    }

    // A meeting may have paused the microphone recorder, which then resumes
    // after it: withdrawn consent, or the audio module turned off, reaches
    // the recorder even while it is idle.
    void withdrawnConsentReachesAnIdleMicrophoneRecorder_data()
    {
        QTest::addColumn<QByteArray>("audioModule");
        QTest::newRow("consent withdrawn") << QByteArray("true");
        QTest::newRow("audio module off") << QByteArray("false");
    }

    void withdrawnConsentReachesAnIdleMicrophoneRecorder()
    {
        QFETCH(QByteArray, audioModule);
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", audioModule.constData());
        ActivityTrackingCoordinator coordinator(services(false));
        // The recorder starts idle, yet the withdrawn consent must still send it exactly one stop
        // and no start.
        QVERIFY(!m_continuousRecorder->recording);
        coordinator.updateUserPermissions(userAllowing(false, false));
        settle(coordinator);
        QCOMPARE(m_continuousRecorder->stops, 1);
        QCOMPARE(m_continuousRecorder->starts, 0);
        QCOMPARE(m_storeContinuous, QList<bool>{false});
    }

    void switchingTheMicrophoneOffStopsIt()
    {
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        ActivityTrackingCoordinator coordinator(services(false));
        // Enable then disable stores true and then false, each answered true.
        QVERIFY(waitForTask(coordinator.setAudioRecordingEnabled(true)));
        QVERIFY(m_continuousRecorder->recording);
        QVERIFY(waitForTask(coordinator.setAudioRecordingEnabled(false)));
        QVERIFY(!m_continuousRecorder->recording);
        QCOMPARE(m_storeContinuous, (QList<bool>{true, false}));
    }

    // Signing out stops both recorders; the next user gets only what they allow.
    void stopAllThenAnotherUser()
    {
        const ScopedEnv screen("USE_SCREEN_CAPTURE_MODULE", "true");
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        ActivityTrackingCoordinator coordinator(services(false));
        coordinator.updateUserPermissions(userAllowing(true, true));
        settle(coordinator);
        QVERIFY(m_screenRecorder->recording && m_continuousRecorder->recording);

        coordinator.stopAllTracking();
        settle(coordinator);
        QVERIFY(!m_screenRecorder->recording);
        QVERIFY(!m_continuousRecorder->recording);
        QCOMPARE(m_storeContinuous.last(), false);

        coordinator.updateUserPermissions(userAllowing(false, true));
        settle(coordinator);
        QVERIFY(!m_screenRecorder->recording);
        QVERIFY(m_continuousRecorder->recording);
        // Still one screen start in total: the second user gave no screen consent, so only the
        // microphone is started again.
        QCOMPARE(m_screenRecorder->starts, 1);
    }

    // A coordinator that goes right after a stop was asked (signing out as
    // the program quits) still stops both recorders, and an alignment still
    // waiting for its turn ends without running.
    void stopAskedJustBeforeTheCoordinatorGoesStillStops()
    {
        const ScopedEnv screen("USE_SCREEN_CAPTURE_MODULE", "true");
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        bool enableEnded = false;
        {
            ActivityTrackingCoordinator coordinator(services(false));
            coordinator.updateUserPermissions(userAllowing(true, true));
            settle(coordinator);
            QVERIFY(m_screenRecorder->recording && m_continuousRecorder->recording);

            coordinator.stopAllTracking();
            // The coroutine runs at once up to its first suspension, so the enable call is already
            // queued behind the stop when the count is read.
            [](ActivityTrackingCoordinator &coordinator, bool &ended) -> QCoro::Task<> {
                auto task = coordinator.setAudioRecordingEnabled(true);
                co_await std::move(task);
                ended = true;
            }(coordinator, enableEnded);
            // One alignment for the stop and one for the enable are waiting.
            QCOMPARE(coordinator.pendingAlignments(), 2);
        }
        // Set only once the awaited enable task ended, which happens as the coordinator is
        // destroyed.
        QVERIFY(enableEnded);
        QTRY_VERIFY(!m_screenRecorder->recording);
        QTRY_VERIFY(!m_continuousRecorder->recording);
        // Only the first alignment started the microphone: the queued enable never ran a start.
        QCOMPARE(m_continuousRecorder->starts, 1);
    }

    // An alignment waits for the one before it to end.
    void alignmentsRunOneAtATime()
    {
        const ScopedEnv screen("USE_SCREEN_CAPTURE_MODULE", "true");
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        // Holds the first alignment inside the screen recorder's start.
        m_screenRecorder->holdStarts = true;
        ActivityTrackingCoordinator coordinator(services(false));
        coordinator.updateUserPermissions(userAllowing(true, false));
        // Waits until that held start has been entered.
        QTRY_COMPARE(m_screenRecorder->starts, 1);

        bool answered = false;
        // The coroutine runs until it awaits the enable task, storing its answer once that task
        // ends.
        auto enable = [](ActivityTrackingCoordinator &coordinator, bool &answered) -> QCoro::Task<> {
            auto task = coordinator.setAudioRecordingEnabled(true);
            answered = co_await std::move(task);
        }(coordinator, answered);
        // Gives the event loop time; the microphone recorder still not started proves the enable
        // waits behind the held alignment.
        QTest::qWait(50);
        QCOMPARE(m_continuousRecorder->starts, 0);
        QCOMPARE(coordinator.pendingAlignments(), 2);

        // The first alignment ends and stores false, as its user gave no audio consent; then the
        // enable runs and stores true.
        m_screenRecorder->release();
        QTRY_VERIFY(answered);
        QCOMPARE(m_continuousRecorder->starts, 1);
        QCOMPARE(m_storeContinuous, (QList<bool>{false, true}));
        settle(coordinator);
    }

    void withoutAScreenRecorderTheLogSaysSoOnce()
    {
        const ScopedEnv screen("USE_SCREEN_CAPTURE_MODULE", "true");
        ActivityTrackingCoordinator::Services noRecorder = services(false);
        // An empty handle stands for a build without a screen recorder.
        noRecorder.screenRecorder = {};
        ActivityTrackingCoordinator coordinator(std::move(noRecorder));
        LogCapture log;
        coordinator.updateUserPermissions(userAllowing(true, false));
        // The same consent twice, yet the missing recorder is logged only once.
        coordinator.updateUserPermissions(userAllowing(true, false));
        settle(coordinator);
        QCOMPARE(log.count(Level::Info, Category::Activity,
                           QStringLiteral("No screen recorder in this build: screen video is not recorded")),
                 1);
    }

    void theTrackerFollowsTheSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("made");
        QTest::newRow("true") << QByteArray("true") << true;
        // Only the exact text "true" makes the tracker, and facilities are asked for only when it
        // is made.
        QTest::newRow("TRUE") << QByteArray("TRUE") << false;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void theTrackerFollowsTheSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, made);
        const ScopedEnv env("USE_SCREEN_CAPTURE_MODULE", value);
        ActivityTrackingCoordinator coordinator(services());
        QCOMPARE(coordinator.screenActivityTracker() != nullptr, made);
        QCOMPARE(m_facilitiesAsked, made ? 1 : 0);
    }

    // The user's consent starts the tracker and its withdrawal stops it;
    // the coordinator mirrors it, and the shell hears of the user's flags.
    void consentDrivesTheTracker()
    {
        const ScopedEnv env("USE_SCREEN_CAPTURE_MODULE", "true");
        // An active window for the running tracker to report as its last activity.
        m_windows->active = WindowInfo{1, QStringLiteral("~"), 10, {}, {}, {}, QStringLiteral("terminal"),
                                       QStringLiteral("Terminal"), {}, true};
        ActivityTrackingCoordinator coordinator(services());
        QSignalSpy mirrored(&coordinator, &ActivityTrackingCoordinator::isScreenTrackingActiveChanged);

        coordinator.updateUserPermissions(userAllowing(true, false));
        QTRY_VERIFY(coordinator.isScreenTrackingActive());
        QTRY_VERIFY(coordinator.screenActivityTracker()->lastActivity());
        QTRY_COMPARE(m_synced, (QList<QPair<bool, bool>>{{true, false}}));

        coordinator.stopAllTracking();
        QTRY_VERIFY(!coordinator.isScreenTrackingActive());
        QCOMPARE(mirrored.count(), 2);
        // Stopping leaves no timer running.
        QCOMPARE(m_timers.activeCount(), 0);
    }

    // The switch alone makes the tracker with the desktop's text recognizer,
    // but maps no Tesseract: that waits for the user's consent and a window
    // that only recognition can read.
    void textRecognitionIsLoadedOnlyForAReading()
    {
        const ScopedEnv env("USE_SCREEN_CAPTURE_MODULE", "true");
        ActivityTrackingCoordinator::Services desktop = services();
        // With no screenFacilities callable the coordinator supplies its own, and the tracker is
        // still made.
        desktop.screenFacilities = {};
        ActivityTrackingCoordinator withoutConsent(std::move(desktop));
        QVERIFY(withoutConsent.screenActivityTracker());
        withoutConsent.updateUserPermissions(userAllowing(false, false));
        settle(withoutConsent);
        // The leading slash matches the library's file name at the end of a mapped path.
        QVERIFY(!mapped("/libtesseract.so"));

        // Accessibility finds no window: only the window's picture is left.
        m_windows->active = WindowInfo{1, QStringLiteral("Notes"), 10, {}, {}, {}, QStringLiteral("notes"),
                                       QStringLiteral("Notes"), {}, true};
        // A plain white picture stands in as the only thing left to read from window 1.
        QImage blank(QSize(320, 200), QImage::Format_RGB32);
        blank.fill(Qt::white);
        m_capture->pictures.insert(1, blank);
        ActivityTrackingCoordinator::Services desktopRecognizer = services();
        // Wraps the fixture's facilities and drops its fake recognizer, so the coordinator's own
        // recognizer is used.
        desktopRecognizer.screenFacilities = [given = std::move(desktopRecognizer.screenFacilities)] {
            ActivityTrackingCoordinator::ScreenFacilities facilities = given();
            facilities.textRecognizer.reset();
            return facilities;
        };
        ActivityTrackingCoordinator coordinator(std::move(desktopRecognizer));
        coordinator.updateUserPermissions(userAllowing(true, false));
        // A longer timeout than the default five seconds, as this waits on real text recognition.
        QTRY_VERIFY_WITH_TIMEOUT(coordinator.screenActivityTracker()->lastActivity(), 30000);
        // Window 1 is captured exactly once.
        QCOMPARE(m_capture->captured, QList<quint32>{1});
        QVERIFY(mapped("/libtesseract.so"));
        coordinator.stopAllTracking();
        settle(coordinator);
    }

    void withoutAWindowListNoTrackerIsMade()
    {
        const ScopedEnv env("USE_SCREEN_CAPTURE_MODULE", "true");
        LogCapture log;
        ActivityTrackingCoordinator coordinator(services(false));
        QVERIFY(!coordinator.screenActivityTracker());
        // Missing the window list gives exactly one warning.
        QCOMPARE(log.messages(Level::Warning, Category::Activity).size(), 1);
        coordinator.updateUserPermissions(userAllowing(true, true));
        // Consent is still recorded even though no tracker can use it.
        QVERIFY(coordinator.permissionManager().canRecordScreen());
        QVERIFY(!coordinator.isScreenTrackingActive());
    }

private:
    // Holds the settings file for the whole suite; it outlives every test.
    QTemporaryDir m_folder;
    std::shared_ptr<FakeWindowList> m_windows;
    std::shared_ptr<FakeAccessibilityService> m_accessibility;
    std::shared_ptr<FakeWindowCapture> m_capture;
    // Reset in cleanup so each test gets a new one in init.
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    // Supplies the coordinator's timers through factory() and reports how many are active.
    ManualTimers m_timers;
    int m_facilitiesAsked = 0;
    QList<QPair<bool, bool>> m_synced;
    std::unique_ptr<TestRecorder> m_screenRecorder;
    std::unique_ptr<TestRecorder> m_continuousRecorder;
    std::unique_ptr<MeetingRecorder> m_meeting;
    // Not owned: the recognizer's parent deletes it.
    ScriptedSpeechRecognizer *m_recognizer = nullptr;
    QList<bool> m_storeContinuous;
    bool m_hasProjects = true;
};

// Runs the suite with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(ActivityTrackingCoordinatorTests)
#include "ActivityTrackingCoordinatorTests.moc"
