/*
 * Drives the speech tracker through a scripted recognizer and manual timers. It checks when
 * capture starts and stops, what goes to the log, and what is filed to the fake backend's
 * /activity route as a signed-in user. init signs in, registers a 201 reply and builds fresh
 * timers, permissions and a meeting recorder for each test. makeTracker injects these with a clock
 * read from m_now, so advance must move the clock and the timers together. cleanup destroys the
 * tracker first, then stops any meeting still recording before its recorder goes.
 */
#include "AccountServiceFixture.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "MeetingTestServices.h"
#include "ScopedEnv.h"
#include "ScriptedSpeechRecognizer.h"
#include "WaitForTask.h"

#include "API/Database/SupabaseService.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/SpeechActivity/AudioActivityTracker.h"
#include "Recording/MeetingRecorder.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Level = Logger::Level;
using Category = Logger::Category;

namespace {

// The fixed starting clock for every test, since init resets m_now to it; an utterance filed
// before any advance has both start and end at kStart, as in aMeetingPausesCapture.
const QDateTime kStart = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);

} // namespace

// The speech tracker over a recognizer the test speaks through, filing to
// the fake backend as a signed-in user.
class AudioActivityTrackerTests : public QObject
{
    Q_OBJECT

private:
    // Fake backend and account service, started once in initTestCase and shared by every test;
    // init clears its requests and signs in again.
    AccountServiceFixture m_fixture;
    // Holds USE_AUDIO_RECORDING_MODULE=true for one test; cleanup resets it, which restores the
    // environment.
    std::unique_ptr<ScopedEnv> m_audioSwitch;
    // Timers the tracker gets through its factory; they fire only when the test moves them, so
    // pauses and retry waits are stepped to the millisecond.
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<PermissionManager> m_permissions;
    // One temporary folder for the whole class, handed to each fresh MeetingRecorder.
    QTemporaryDir m_meetingsDir;
    std::unique_ptr<MeetingRecorder> m_meeting;
    std::unique_ptr<AudioActivityTracker> m_tracker;
    // Set by the makeRecognizer callback to the recognizer the tracker asks for, made with the
    // parent the tracker passes and not deleted here; tests speak, fail and finish starts through
    // it.
    ScriptedSpeechRecognizer *m_recognizer = nullptr;
    // The time the tracker reads through dependencies.now; only advance moves it.
    QDateTime m_now;

    // A tracker that heard the first values (unless `settle` is false);
    // `allowed` is the user's audio consent.
    void makeTracker(bool allowed, bool available = true, bool holdStarts = false, bool settle = true)
    {
        // Consent is set before the tracker exists; the second argument is the audio consent, and
        // the first is false throughout these tests.
        m_permissions->updatePermissions(false, allowed);
        AudioActivityTracker::Dependencies dependencies;
        dependencies.permissionManager = m_permissions.get();
        dependencies.meetingRecorder = m_meeting.get();
        dependencies.account = &m_fixture.service();
        dependencies.timers = m_timers->factory();
        // Reads m_now on each call, so later advances are seen by the tracker.
        dependencies.now = [this] { return m_now; };
        // available and holdStarts are captured by value at this point; with holdStarts a start
        // stays pending until the test calls finishStart or fail.
        dependencies.makeRecognizer = [this, available, holdStarts](QObject *parent) {
            m_recognizer = new ScriptedSpeechRecognizer(parent);
            m_recognizer->available = available;
            m_recognizer->holdStarts = holdStarts;
            return m_recognizer;
        };
        m_tracker = std::make_unique<AudioActivityTracker>(std::move(dependencies));
        // Without settling, the tracker's first evaluation is still queued, which
        // aStartWhileStartingIsRefused relies on.
        if (!settle)
            return;
        // Two passes of the event loop let queued work reach the tracker, and let what that work
        // queues run as well, before the test looks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Moves the injected clock first and then fires due timers, so a timer handler that reads now
    // sees the new time.
    void advance(std::chrono::milliseconds step)
    {
        m_now = m_now.addMSecs(step.count());
        m_timers->advance(step);
    }

    // The /activity requests the backend has received, in order, read afresh on each call.
    QList<FakeBackend::Request> filed() { return m_fixture.backend().requestsTo(u"/activity"_s); }

    // Start and end appear twice, at the metadata level and inside activity_data, as ISO strings
    // with whole seconds.
    static QJsonObject expectedBody(const QString &transcript, const QString &intent, const QDateTime &start,
                                    const QDateTime &end)
    {
        const QString startText = start.toString(Qt::ISODate);
        const QString endText = end.toString(Qt::ISODate);
        const QJsonObject activity{{u"type"_s, u"audio"_s},
                                   {u"transcript"_s, transcript},
                                   {u"intent"_s, intent},
                                   {u"start_time"_s, startText},
                                   {u"end_time"_s, endText}};
        // The description is fixed text, and no field names the user; aPauseClosesTheUtterance
        // checks that the user id appears nowhere.
        return QJsonObject{{u"activity_type"_s, u"audio"_s},
                           {u"description"_s, u"Activity logged from legacy system"_s},
                           {u"metadata"_s, QJsonObject{{u"start_time"_s, startText},
                                                       {u"end_time"_s, endText},
                                                       {u"activity_data"_s, activity}}}};
    }

private Q_SLOTS:
    // If the backend cannot start, the whole class fails.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_fixture.backend().clearRequests();
        m_fixture.server().signIn();
        // Each test begins with /activity answering 201; aRefusedFilingIsLogged registers 503 over
        // it.
        m_fixture.backend().on("POST", u"/activity"_s, FakeBackend::Reply::json(201, R"({"success":true})"));
        m_audioSwitch = std::make_unique<ScopedEnv>("USE_AUDIO_RECORDING_MODULE", "true");
        m_timers = std::make_unique<ManualTimers>();
        m_permissions = std::make_unique<PermissionManager>();
        // A fresh meeting recorder over the shared temporary folder.
        m_meeting = std::make_unique<MeetingRecorder>(meetingTestServices(m_meetingsDir.path()));
        m_now = kStart;
    }

    void cleanup()
    {
        // The tracker goes first, while the permissions, recorder and timers it holds pointers to
        // still exist.
        m_tracker.reset();
        // A meeting that a test left running is stopped and awaited before its recorder is
        // destroyed.
        if (m_meeting->isRecording())
            waitForTask(m_meeting->stopRecording());
        m_meeting.reset();
        m_permissions.reset();
        m_timers.reset();
        m_audioSwitch.reset();
    }

    // Capture should run only with consent and no meeting recording; each row gives the expected
    // outcome.
    void capturesOnlyWhileAllowedAndNoMeeting_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("meeting");
        QTest::addColumn<bool>("recording");

        QTest::newRow("allowed") << true << false << true;
        QTest::newRow("not allowed") << false << false << false;
        QTest::newRow("allowed, meeting recording") << true << true << false;
    }
    void capturesOnlyWhileAllowedAndNoMeeting()
    {
        QFETCH(bool, allowed);
        QFETCH(bool, meeting);
        QFETCH(bool, recording);
        // The meeting starts before the tracker exists, so the tracker's first evaluation already
        // sees it.
        if (meeting)
            QVERIFY(waitForTask(m_meeting->startRecording(u"Standup"_s)));

        LogCapture log;
        makeTracker(allowed);

        QCOMPARE(m_tracker->isRecording(), recording);
        // Exactly one start when capture is on, and no attempt at all otherwise.
        QCOMPARE(m_recognizer->starts, recording ? 1 : 0);
        QCOMPARE(log.count(Level::Info, Category::Audio,
                           u"Audio capture enabled (no meeting active) - starting mic tracker"_s),
                 recording ? 1 : 0);
        QCOMPARE(log.count(Level::Info, Category::Audio, u"Audio capture started"_s), recording ? 1 : 0);
    }

    // A meeting takes the microphone: the pending utterance is saved, and
    // capture comes back when the meeting ends.
    void aMeetingPausesCapture()
    {
        makeTracker(true);
        // Heard but not yet closed by a pause, so only the meeting's start can file it.
        m_recognizer->hear(u"the meeting went well"_s);

        LogCapture log;
        QVERIFY(waitForTask(m_meeting->startRecording(u"Standup"_s)));
        QVERIFY(!m_tracker->isRecording());
        QVERIFY(!m_recognizer->running);
        QCOMPARE(log.count(Level::Info, Category::Audio,
                           u"Audio capture disabled (meeting active or no permission) - stopping mic tracker"_s),
                 1);
        QCOMPARE(log.count(Level::Info, Category::Audio, u"Audio capture stopped"_s), 1);
        // Filing is asynchronous, hence the polling compare.
        QTRY_COMPARE(filed().size(), 1);
        // No time has passed, so start and end are both kStart, and the text is classed a
        // statement.
        QCOMPARE(filed().first().jsonBody(), expectedBody(u"the meeting went well"_s, u"statement"_s, kStart, kStart));

        waitForTask(m_meeting->stopRecording());
        // The meeting's end brings capture back without any call from the test, as a second start
        // of the same recognizer.
        QTRY_VERIFY(m_tracker->isRecording());
        QCOMPARE(m_recognizer->starts, 2);
    }

    // Each utterance ends after 2 s without a new result and carries only
    // its own words; the body names no user.
    void aPauseClosesTheUtterance()
    {
        makeTracker(true);
        m_recognizer->hear(u"what"_s);
        // A new result 1.5 s in restarts the pause, so the pause is counted from the last result
        // and not from the first.
        advance(1500ms);
        m_recognizer->hear(u"what time is it"_s);
        // The utterance ends 2 s after the second result: kStart + 1.5 s + 2 s = kStart + 3.5 s.
        const QDateTime firstEnd = m_now.addMSecs(2000);
        // At 1999 ms nothing has ended; the final millisecond closes the utterance.
        advance(1999ms);
        QCOMPARE(m_recognizer->endedUtterances, 0);
        advance(1ms);
        QCOMPARE(m_recognizer->endedUtterances, 1);
        QTRY_COMPARE(filed().size(), 1);
        // The start is the first result's time, kStart, and only the latest text is filed, classed
        // a question.
        QCOMPARE(filed().first().jsonBody(), expectedBody(u"what time is it"_s, u"question"_s, kStart, firstEnd));
        // Filed with the signed-in user's token as a bearer header.
        QCOMPARE(filed().first().header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());

        // Ten quiet seconds open no utterance; the next one starts at the time of its own first
        // result.
        advance(10s);
        const QDateTime secondStart = m_now;
        m_recognizer->hear(u"please open the file"_s);
        advance(2s);
        QTRY_COMPARE(filed().size(), 2);
        // The second filing carries only its own words, not the earlier question, and is classed a
        // command.
        QCOMPARE(filed().last().jsonBody(),
                 expectedBody(u"please open the file"_s, u"command"_s, secondStart, secondStart.addSecs(2)));
        QVERIFY(m_tracker->lastAudioActivity());
        QCOMPARE(m_tracker->lastAudioActivity()->transcript, u"please open the file"_s);

        // The current user's id is fetched, and it must not appear anywhere in any filed body.
        const std::optional<QString> userId = waitForTask(m_fixture.service().getCurrentUserId());
        QVERIFY(userId);
        for (const FakeBackend::Request &request : filed())
            QVERIFY(!request.body.contains(userId->toUtf8()));
    }

    // A stop files the pending utterance once and forgets it.
    void aStopFilesThePendingUtteranceOnce()
    {
        makeTracker(true);
        m_recognizer->hear(u"create a task"_s);
        // Withdrawing consent stops capture and files the pending utterance at once, with no pause
        // needed.
        m_permissions->updatePermissions(false, false);
        QTRY_COMPARE(filed().size(), 1);
        // The pause timer is cancelled along with it, so no second filing is waiting.
        QCOMPARE(m_timers->activeCount(), 0);

        m_permissions->updatePermissions(false, true);
        QTRY_VERIFY(m_tracker->isRecording());
        // A second stop with nothing heard, followed by timers and events, must add no filing.
        m_permissions->updatePermissions(false, false);
        advance(5s);
        // Gives any asynchronous filing time to arrive before the count.
        QTest::qWait(50);
        QCOMPARE(filed().size(), 1);
    }

    // A second evaluation while the recognizer is starting starts nothing.
    void aStartWhileStartingIsRefused()
    {
        // No consent, starts held pending, and the first values not yet delivered.
        makeTracker(false, true, true, false);
        // Consent given first starts the recognizer once, and that start stays pending.
        m_permissions->updatePermissions(false, true);
        QCOMPARE(m_recognizer->starts, 1);
        // The first values arrive now: capture is wanted, and is starting.
        QCoreApplication::processEvents();
        // The queued first values now ask for capture while the start is still pending, and no
        // second start is made.
        QCOMPARE(m_recognizer->starts, 1);
        QVERIFY(!m_tracker->isRecording());
        // The tracker reports recording only once the start completes.
        m_recognizer->finishStart();
        QVERIFY(m_tracker->isRecording());
    }

    // Stream and decoder errors lead to a restart; NotAvailable does not.
    void failuresAreLoggedAndSometimesRestart_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("restarts");

        QTest::newRow("audio stream") << int(SpeechRecognitionError::AudioStreamFailed) << true;
        QTest::newRow("decoder") << int(SpeechRecognitionError::DecoderFailed) << true;
        QTest::newRow("not available") << int(SpeechRecognitionError::NotAvailable) << false;
    }
    void failuresAreLoggedAndSometimesRestart()
    {
        QFETCH(int, code);
        QFETCH(bool, restarts);
        makeTracker(true);

        LogCapture log;
        // The failure comes while the recognizer is running, not during a start, and is logged at
        // once.
        m_recognizer->fail(SpeechRecognitionError::Code(code), u"stream broke"_s);
        QCOMPARE(log.count(Level::Error, Category::Audio, u"Recognition error: stream broke"_s), 1);
        // The restart waits 1000 ms: nothing at 999 ms, then one start at 1000 ms.
        advance(999ms);
        QCOMPARE(m_recognizer->starts, 1);
        advance(1ms);
        QCOMPARE(log.count(Level::Info, Category::Audio, u"Restarting speech recognition after error"_s),
                 restarts ? 1 : 0);
        QCOMPARE(m_recognizer->starts, restarts ? 2 : 1);
        QTRY_COMPARE(m_tracker->isRecording(), restarts);
    }

    // A recognizer that cannot run here is not tried again until consent
    // or a meeting changes.
    void aFailedStartLeavesCaptureOff()
    {
        // A settled tracker with no consent whose starts will be held pending.
        makeTracker(false, true, true);
        LogCapture log;
        m_permissions->updatePermissions(false, true);
        // NotAvailable during a start is logged as a start failure and never retried.
        m_recognizer->fail(SpeechRecognitionError::NotAvailable, u"no speech module"_s);
        QCOMPARE(log.count(Level::Error, Category::Audio, u"Failed to start audio capture: no speech module"_s), 1);
        QVERIFY(!m_tracker->isRecording());
        // Five minutes of timers bring no new start.
        advance(5min);
        QCOMPARE(m_recognizer->starts, 1);
    }

    // No sound server yet, or one that went away: the start is tried again
    // after 1 s, 2 s, 4 s ... up to a minute, logged as an error once; once
    // capture runs the waits begin at 1 s again.
    void aStartThatMayPassIsTriedAgainLater()
    {
        // Capture is wanted, but each start will be held and then failed by the test.
        makeTracker(false, true, true);
        LogCapture log;
        m_permissions->updatePermissions(false, true);
        QCOMPARE(m_recognizer->starts, 1);
        m_recognizer->fail(SpeechRecognitionError::AudioStreamFailed, u"no sound server"_s);
        int starts = 1;
        // The wait doubles from 1 s and is capped at 60 s (32 s doubled would be 64 s); each round
        // checks for no start 1 ms early and one start exactly on time, then fails it again.
        for (const int wait : {1, 2, 4, 8, 16, 32, 60, 60}) {
            advance(std::chrono::seconds(wait) - 1ms);
            QCOMPARE(m_recognizer->starts, starts);
            advance(1ms);
            QCOMPARE(m_recognizer->starts, ++starts);
            m_recognizer->fail(SpeechRecognitionError::AudioStreamFailed, u"no sound server"_s);
        }
        // Nine start failures in a row produce a single error line.
        QCOMPARE(log.count(Level::Error, Category::Audio, u"Failed to start audio capture: no sound server"_s), 1);
        QVERIFY(!m_tracker->isRecording());

        // The wait after the last failure is still 60 s.
        advance(60s);
        QCOMPARE(m_recognizer->starts, ++starts);
        m_recognizer->finishStart();
        QVERIFY(m_tracker->isRecording());

        // The server goes away: the restart after the error fails, and the
        // next try comes 1 s later.
        m_recognizer->fail(SpeechRecognitionError::AudioStreamFailed, u"connection lost"_s);
        // An error while running leads to a restart after restartDelay, and that restart fails as
        // a start.
        advance(AudioActivityTracker::restartDelay);
        QCOMPARE(m_recognizer->starts, ++starts);
        m_recognizer->fail(SpeechRecognitionError::AudioStreamFailed, u"no sound server"_s);
        // Capture had run in between, so this start failure is logged again and the count reaches
        // 2.
        QCOMPARE(log.count(Level::Error, Category::Audio, u"Failed to start audio capture: no sound server"_s), 2);
        // The backoff began again at 1 s, not at the 60 s reached earlier.
        advance(1s);
        QCOMPARE(m_recognizer->starts, ++starts);
    }

    // Withdrawn consent or a meeting ends the tries; consent given again
    // starts at once and waits 1 s after a failure.
    void triesEndWithTheWishToCapture_data()
    {
        QTest::addColumn<bool>("byMeeting");
        QTest::newRow("consent withdrawn") << false;
        QTest::newRow("a meeting records") << true;
    }
    void triesEndWithTheWishToCapture()
    {
        QFETCH(bool, byMeeting);
        makeTracker(true, true, true);
        // Two failed starts, the second one 1 s after the first, so the next wait would be 2 s.
        m_recognizer->fail(SpeechRecognitionError::AudioStreamFailed, u"no sound server"_s);
        advance(1s);
        m_recognizer->fail(SpeechRecognitionError::AudioStreamFailed, u"no sound server"_s);
        QCOMPARE(m_recognizer->starts, 2);

        // Either way the wish to capture ends.
        if (byMeeting)
            QVERIFY(waitForTask(m_meeting->startRecording(u"Standup"_s)));
        else
            m_permissions->updatePermissions(false, false);
        // No retry comes within ten minutes, although a 2 s wait was pending.
        advance(10min);
        QCOMPARE(m_recognizer->starts, 2);

        if (byMeeting)
            waitForTask(m_meeting->stopRecording());
        else
            m_permissions->updatePermissions(false, true);
        // When the wish returns, a start happens at once, not on the backoff clock.
        QTRY_COMPARE(m_recognizer->starts, 3);
        m_recognizer->fail(SpeechRecognitionError::AudioStreamFailed, u"no sound server"_s);
        // The wait after that failure is 1 s again, not the 4 s the earlier run would have
        // reached.
        advance(1s);
        QCOMPARE(m_recognizer->starts, 4);
    }

    void anUnavailableRecognizerIsNotStarted()
    {
        LogCapture log;
        // With available false, the recognizer is made but never started, and one warning is
        // logged.
        makeTracker(true, false);
        QCOMPARE(log.count(Level::Warning, Category::Audio, u"Speech recognizer not available"_s), 1);
        QCOMPARE(m_recognizer->starts, 0);
        QVERIFY(!m_tracker->isRecording());
    }

    // The log tells lengths, never the words.
    void theLogCarriesNoWords_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("saved");

        // 17 repeats of the 7-character "secret " plus "x" make 120 characters.
        QTest::newRow("120 characters") << QString(u"secret "_s.repeated(17) + u"x"_s) << true;
        QTest::newRow("10 characters") << u"secret one"_s << true;
        // Whitespace only: the partial result is logged, but nothing is saved or filed.
        QTest::newRow("white space") << u"  \n "_s << false;
    }
    void theLogCarriesNoWords()
    {
        QFETCH(QString, transcript);
        QFETCH(bool, saved);
        makeTracker(true);

        LogCapture log;
        m_recognizer->hear(transcript);
        advance(2s);
        // Log lines give only the length; for the second row this reads "Partial transcript: 10
        // characters".
        const QString length = QString::number(transcript.size()) + u" characters"_s;
        QCOMPARE(log.count(Level::Debug, Category::Audio, u"Partial transcript: "_s + length), 1);
        QCOMPARE(log.count(Level::Info, Category::Audio, u"Saving audio chunk: "_s + length), saved ? 1 : 0);
        if (saved)
            QTRY_COMPARE(log.count(Level::Info, Category::Audio, u"Audio activity saved to database"_s), 1);
        // When nothing should be saved, wait anyway so that a late filing would still be counted.
        QTest::qWait(saved ? 0 : 50);
        QCOMPARE(filed().size(), saved ? 1 : 0);
        // No log line may contain any of the words heard.
        QVERIFY(log.linesContaining(u"secret"_s).isEmpty());
    }

    // Signed out, an utterance is classed and kept as the last one, but not sent.
    void withoutAUserNothingIsSent()
    {
        // Signed out before the tracker exists.
        m_fixture.server().signOut();
        makeTracker(true);
        LogCapture log;
        m_recognizer->hear(u"how was the call"_s);
        advance(2s);
        QTRY_COMPARE(log.count(Level::Error, Category::Audio, u"No user ID available for audio activity tracking"_s), 1);
        // The utterance is still classed, a question, and kept as the last activity.
        QCOMPARE(m_tracker->lastAudioActivity()->intent, std::optional<IntentType>(IntentType::Question));
        QCOMPARE(filed().size(), 0);
    }

    void aRefusedFilingIsLogged()
    {
        // 503 replaces the 201 for this test only, since init registers 201 again.
        m_fixture.backend().on("POST", u"/activity"_s, FakeBackend::Reply::json(503, "{}"));
        makeTracker(true);
        LogCapture log;
        m_recognizer->hear(u"find the report"_s);
        advance(2s);
        QTRY_COMPARE(log.count(Level::Error, Category::Audio, u"Failed to save audio activity: HTTP 503"_s), 1);
        // The last activity is kept and classed even though filing failed.
        QCOMPARE(m_tracker->lastAudioActivity()->intent, std::optional<IntentType>(IntentType::Command));
    }
};

QTEST_GUILESS_MAIN(AudioActivityTrackerTests)
#include "AudioActivityTrackerTests.moc"
