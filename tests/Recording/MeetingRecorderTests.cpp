#include "Recording/MeetingAudioFile.h"
#include "Recording/MeetingAudioSource.h"
#include "Recording/MeetingRecorder.h"
#include "Transcription/BackendTranscriber.h"
#include "Platform/Audio/SystemAudioCaptureError.h"

#include "BackendTestServer.h"
#include "FakeSpeechService.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "MeetingTestServices.h"
#include "ScopedEnv.h"
#include "ScriptedAlerts.h"
#include "ScriptedTranscriber.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroFuture>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Capture as the recorder gets it: 16 kHz mono float buffers pushed into the sink.
class TestAudioSource : public MeetingAudioSource
{
public:
    // Each start takes over the sink and bumps starts, so a test can count how often the recorder
    // began capture.
    void startCapture(BufferSink sink) override
    {
        m_sink = std::move(sink);
        ++starts;
    }
    // Dropping the sink is what ends capture, and isCapturing reads exactly that.
    void stopCapture() override { m_sink = {}; }
    bool isCapturing() const { return bool(m_sink); }

    // Pushes a block of samples valued 0.1 into the sink as 16 kHz mono; with no sink held,
    // feeding does nothing.
    void feed(int samples)
    {
        if (m_sink)
            m_sink(AudioBlock(QList<float>(samples, 0.1f), 16000, 1));
    }

    int starts = 0;

private:
    BufferSink m_sink;
};

// System audio that cannot be recorded, for the reason a test sets.
class RefusedSystemAudio : public MeetingAudioSource
{
public:
    explicit RefusedSystemAudio(SystemAudioCaptureError::Code code)
        : m_code(code)
    {
    }
    // Every start throws the error with the configured code, so the recorder has to cope with a
    // system audio source that fails.
    void startCapture(BufferSink) override { throw SystemAudioCaptureError(m_code); }
    void stopCapture() override {}

private:
    SystemAudioCaptureError::Code m_code;
};

// The meeting's audio file as a small file of its own, with what was asked of it.
struct AudioFileLog
{
    // Every path start() was given, in order.
    QStringList started;
    // What the recorder reported as heard, one entry per file made.
    QList<MeetingAudioAvailability> heard;
    int flushes = 0;
    int stops = 0;
};

class TestAudioFile : public MeetingAudioFile
{
public:
    explicit TestAudioFile(std::shared_ptr<AudioFileLog> log)
        : m_log(std::move(log))
    {
    }
    // Writes a small placeholder with mode 0600 so that the chunk file exists in the folder; the
    // result is whether that write succeeded.
    bool start(const QString &path) override
    {
        m_log->started.append(path);
        return TestFiles::writeFile(path, "m4a", 0600);
    }
    void flushToDisk() override { ++m_log->flushes; }
    // The stop never fails, so saving is never held up by the audio file.
    QCoro::Task<bool> stop() override
    {
        ++m_log->stops;
        co_return true;
    }

private:
    std::shared_ptr<AudioFileLog> m_log;
};

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(TestFiles::readFile(path)).object();
}

// Reads the path's own permission bits without following a link, or -1 when the call fails.
int modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// The start is five seconds into a minute, so folder names and titles fall on that minute; init()
// resets the clock to it for every test.
const QDateTime meetingStart(QDate(2026, 12, 12), QTime(16, 30, 5));

} // namespace

// A recorder that, when the test drops it, first lets the meetings it is
// saving be written, so none outlives the test's folder.
struct WaitForSavings
{
    // Waits for the recorder's pending saves before deleting it, so no save writes into a
    // temporary home that cleanup() has already removed.
    void operator()(MeetingRecorder *recorder) const
    {
        waitForTask(recorder->whenSavingsDone());
        delete recorder;
    }
};
using SavingRecorder = std::unique_ptr<MeetingRecorder, WaitForSavings>;

class MeetingRecorderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void aStartDuringAStartIsRefused();
    void startsAreRefusedWhileRecordingOrStopping();
    void withoutMicrophonePermissionNothingIsMade();
    void recordsWhatCanBeHeard_data();
    void recordsWhatCanBeHeard();
    void appFromTitle_data();
    void appFromTitle();
    void lastWordsReachTheSavedTranscript();
    void aTurnHeldBackAfterStopIsKept();
    void sameMinuteRecordingsGetTheirOwnFolders();
    void backupEveryTenSeconds();
    void durationCountsTheSecondsOfTheMeeting();
    void aFolderLeftRecordingIsFinishedAtStartUp();
    void quittingLeavesTheUploadsForTheNextStart();
    void systemAudioErrorIsReportedOncePerRun_data();
    void systemAudioErrorIsReportedOncePerRun();

private:
    // Builds the recorder with its save-waiting deleter and attaches m_source as its capture.
    SavingRecorder makeRecorder(MeetingRecorder::Services services);
    MeetingRecorder::Services services();
    // A scripted transcriber whose sessions the test reads.
    TranscriberFactory scripted(ScriptedTranscriber::Script script);
    QString onlyFolder() const;

    BackendTestServer m_server;
    // Per-test state renewed in init(): the temporary home, the hand-advanced timers, the posted
    // notices, the audio file log and the scripted transcriber session.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ManualTimers> m_timers;
    PostedNotices m_notices;
    std::shared_ptr<AudioFileLog> m_audioFiles;
    std::shared_ptr<ScriptedTranscriber::Session> m_session;
    // One source serves every test; makeRecorder attaches it.
    TestAudioSource m_source;
    // The recorder's clock; tests move it to set start and end times.
    QDateTime m_now;
};

// The token reply lets BackendTranscriber obtain its token from the fake backend in
// lastWordsReachTheSavedTranscript.
void MeetingRecorderTests::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(m_server.start());
    m_server.backend().on("POST", u"/transcribe/token"_s, FakeBackend::Reply::json(200, FakeSpeechService::tokenReply()));
}

// Everything a test can change is made fresh here, so counts, notices and the clock start over.
void MeetingRecorderTests::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_timers = std::make_unique<ManualTimers>();
    m_notices = std::make_shared<QList<PostedNotice>>();
    m_audioFiles = std::make_shared<AudioFileLog>();
    m_session = std::make_shared<ScriptedTranscriber::Session>();
    m_now = meetingStart;
}

// Removing the home deletes the test's meetings. Recorders held as SavingRecorder are already gone
// by then and have finished saving.
void MeetingRecorderTests::cleanup()
{
    m_home.reset();
}

// The meetings root lies under the temporary home, so each test sees only its own meetings. now
// reads m_now at call time, so later changes in a test still apply. Every audio file made shares
// the one AudioFileLog.
MeetingRecorder::Services MeetingRecorderTests::services()
{
    MeetingRecorder::Services services = meetingTestServices(m_home->filePath(u"Kestrin/Meetings"_s), m_notices);
    services.timers = m_timers->factory();
    services.now = [this] { return m_now; };
    services.makeAudioFile = [log = m_audioFiles](const MeetingAudioAvailability &heard) {
        log->heard.append(heard);
        return std::make_unique<TestAudioFile>(log);
    };
    return services;
}

SavingRecorder MeetingRecorderTests::makeRecorder(MeetingRecorder::Services services)
{
    SavingRecorder recorder(new MeetingRecorder(std::move(services)));
    recorder->attachAudioSource(&m_source);
    return recorder;
}

// Every transcriber made shares the test's timers and m_session, so one script plays out as
// m_timers is advanced.
TranscriberFactory MeetingRecorderTests::scripted(ScriptedTranscriber::Script script)
{
    return [this, script] { return std::make_unique<ScriptedTranscriber>(m_timers->factory(), script, m_session); };
}

// Returns a path only when exactly one meeting folder exists, so an empty result flags both no
// folder and too many.
QString MeetingRecorderTests::onlyFolder() const
{
    const QDir root(m_home->filePath(u"Kestrin/Meetings"_s));
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return folders.size() == 1 ? root.filePath(folders.first()) : QString();
}

void MeetingRecorderTests::aStartDuringAStartIsRefused()
{
    // The promise is left unfinished, so the first start waits on permission and the second start
    // arrives while the first is still in progress.
    auto permission = std::make_shared<QPromise<bool>>();
    permission->start();
    MeetingRecorder::Services held = services();
    held.requestAudioPermission = [permission]() -> QCoro::Task<bool> {
        QFuture<bool> answer = permission->future();
        co_return co_await std::move(answer);
    };
    SavingRecorder recorder = makeRecorder(std::move(held));

    QCoro::Task<bool> first = recorder->startRecording(u"Zoom Meeting"_s);
    LogCapture log;
    // The second start is refused at once with the same warning as during a recording.
    QVERIFY(!waitForTask(recorder->startRecording(u"Zoom Meeting"_s)));
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio, u"Already recording a meeting"_s), 1);

    // Answering the permission lets the first start finish.
    permission->addResult(true);
    permission->finish();
    QVERIFY(waitForTask(std::move(first)));
    QVERIFY(recorder->isRecording());
    QVERIFY(!onlyFolder().isEmpty()); // one meeting, one folder
}

void MeetingRecorderTests::startsAreRefusedWhileRecordingOrStopping()
{
    SavingRecorder recorder = makeRecorder([this] {
        MeetingRecorder::Services withTranscriber = services();
        withTranscriber.makeTranscriber = scripted({});
        return withTranscriber;
    }());
    QVERIFY(waitForTask(recorder->startRecording(u"Standup"_s)));
    LogCapture log;
    QVERIFY(!waitForTask(recorder->startRecording(u"Standup"_s)));
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio, u"Already recording a meeting"_s), 1);

    // This transcriber cannot say when its last turn is in: the stop waits its limit.
    QCoro::Task<> stopping = recorder->stopRecording();
    // As soon as the stop begins, the recorder is stopping and no longer recording, and a start
    // now gets a different warning.
    QVERIFY(recorder->isStopping());
    QVERIFY(!recorder->isRecording());
    QVERIFY(!waitForTask(recorder->startRecording(u"Standup"_s)));
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio,
                       u"Previous recording is still stopping, please wait"_s),
             1);

    // Advancing by lastTurnWait ends the stop's wait, after which a new start succeeds.
    m_timers->advance(MeetingRecorder::lastTurnWait);
    waitForTask(std::move(stopping));
    QVERIFY(!recorder->isStopping());
    QVERIFY(waitForTask(recorder->startRecording(u"Standup"_s)));
}

void MeetingRecorderTests::withoutMicrophonePermissionNothingIsMade()
{
    // The microphone is refused, and the alert text checked below shows that no system audio is
    // available either, so nothing can be heard.
    MeetingRecorder::Services refused = services();
    refused.requestAudioPermission = []() -> QCoro::Task<bool> { co_return false; };
    auto settingsOpened = std::make_shared<int>(0);
    refused.openSoundSettings = [settingsOpened] { ++*settingsOpened; };
    auto alerts = std::make_shared<ScriptedAlerts>(0);
    refused.alerts = alerts;
    SavingRecorder recorder = makeRecorder(std::move(refused));
    m_server.backend().clearRequests();
    LogCapture log;
    QVERIFY(!waitForTask(recorder->startRecording(u"Standup"_s)));
    QVERIFY(!recorder->isRecording());
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, u"Audio permission not granted"_s), 1);
    // Not even the meetings root is created when nothing can be recorded.
    QVERIFY(!QFileInfo::exists(m_home->filePath(u"Kestrin/Meetings"_s)));
    // Nor the system audio: the user is told why, and can go where it is fixed.
    QCOMPARE(alerts->shown.size(), 1);
    QCOMPARE(alerts->shown.first().title, u"Meeting Not Recorded"_s);
    QVERIFY(alerts->shown.first().message.contains(u"no microphone and no sound output"_s));
    QCOMPARE(alerts->shown.first().buttons, (QStringList{u"Open Sound Settings"_s, u"OK"_s}));
    // The settings counter is polled because it may change only after the start has returned.
    QTRY_COMPARE(*settingsOpened, 1);
    // Nothing was started, so nothing is asked of the backend.
    QVERIFY(m_server.backend().requestsTo(u"/meeting/current-context"_s).isEmpty());
}

// Every combination with at least one thing to hear must start a recording without an alert.
void MeetingRecorderTests::recordsWhatCanBeHeard_data()
{
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("systemAudio");
    QTest::newRow("both") << true << true;
    QTest::newRow("the microphone alone") << true << false;
    QTest::newRow("the system audio alone") << false << true;
}

void MeetingRecorderTests::recordsWhatCanBeHeard()
{
    QFETCH(bool, microphone);
    QFETCH(bool, systemAudio);
    MeetingRecorder::Services heard = services();
    // The permission answer stands for the microphone, and findSystemAudio stands for the system
    // audio.
    heard.requestAudioPermission = [microphone]() -> QCoro::Task<bool> { co_return microphone; };
    heard.findSystemAudio = [systemAudio]() -> QCoro::Task<bool> { co_return systemAudio; };
    auto alerts = std::make_shared<ScriptedAlerts>(0);
    heard.alerts = alerts;
    SavingRecorder recorder = makeRecorder(std::move(heard));
    QVERIFY(waitForTask(recorder->startRecording(u"Standup"_s)));
    QVERIFY(recorder->isRecording());
    // Exactly one audio file is made per start, and it is told which sources were heard.
    QCOMPARE(m_audioFiles->heard.size(), 1);
    QCOMPARE(m_audioFiles->heard.first().microphone, microphone);
    QCOMPARE(m_audioFiles->heard.first().systemAudio, systemAudio);
    QCOMPARE(m_audioFiles->started.size(), 1);
    QVERIFY(alerts->shown.isEmpty());
    waitForTask(recorder->stopRecording());
}

// The rows fix the order of the title checks, which ignore case. In the first row an app name wins
// over the word "meeting". In the second row "meeting" matches the check for "meet" before the app
// name later in the title is tried. A title matching nothing gives the default "Meeting".
void MeetingRecorderTests::appFromTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("app");
    QTest::newRow("zoom wins over meeting") << u"ZOOM Meeting"_s << u"Zoom"_s;
    QTest::newRow("meeting reads as meet") << u"Weekly meeting - Teams"_s << u"Google Meet"_s;
    QTest::newRow("google") << u"Google Chrome"_s << u"Google Meet"_s;
    QTest::newRow("teams alone") << u"Microsoft Teams"_s << u"Teams"_s;
    QTest::newRow("none") << u"Standup"_s << u"Meeting"_s;
}

void MeetingRecorderTests::appFromTitle()
{
    QFETCH(QString, title);
    QTEST(MeetingRecorder::appFromTitle(title), "app");
}

void MeetingRecorderTests::lastWordsReachTheSavedTranscript()
{
    // A real BackendTranscriber is pointed at the fake speech service through
    // TRANSCRIPTION_SOCKET_URL, which ScopedEnv sets for this test only.
    FakeSpeechService speech;
    speech.setBeginOnConnect(true);
    QVERIFY(speech.start());
    ScopedEnv env("TRANSCRIPTION_SOCKET_URL", speech.socketUrl().toUtf8());
    MeetingRecorder::Services real = services();
    real.makeTranscriber = BackendTranscriber::factory();
    SavingRecorder recorder = makeRecorder(std::move(real));

    LogCapture log;
    QVERIFY(waitForTask(recorder->startRecording(u"Weekly meeting - Google Chrome"_s)));
    QVERIFY(m_source.isCapturing());
    QTRY_COMPARE_WITH_TIMEOUT(speech.connectionCount(), 1, 5'000);
    // Feeds one block of audio so the transcriber has something to send.
    m_source.feed(4096);
    // Turn 0 is sent as final and enters the full transcript.
    speech.sendTurn(0, u"We ship on Friday."_s, true);
    QTRY_COMPARE(recorder->fullTranscript(), u"We ship on Friday."_s);
    // The next turn is still being spoken when the meeting stops.
    speech.sendTurn(1, u"and the review"_s, false);
    QTRY_COMPARE(recorder->realtimeTranscript(), u"and the review"_s);

    // After the stop both panels are empty, yet the saved file holds both turns. So the unfinished
    // turn heard before the stop is kept, and each turn is followed by a blank line.
    waitForTask(recorder->stopRecording());
    QVERIFY(!m_source.isCapturing());
    QVERIFY(recorder->fullTranscript().isEmpty());
    QVERIFY(recorder->realtimeTranscript().isEmpty());
    QCOMPARE(m_audioFiles->stops, 1);

    const QString folder = onlyFolder();
    QTRY_COMPARE(m_notices->size(), 1);
    QCOMPARE(m_notices->first().title, u"Meeting Saved"_s);
    // The notice names the meeting by the title formatted from m_now.
    QCOMPARE(m_notices->first().body, u"Your Dec 12, 16:30 meeting transcript has been saved."_s);
    const QString saved = QString::fromUtf8(TestFiles::readFile(QDir(folder).filePath(u"transcript.txt"_s)));
    QCOMPARE(saved, u"We ship on Friday.\n\nand the review\n\n"_s);
    // raw_transcript.txt must match transcript.txt byte for byte.
    QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"raw_transcript.txt"_s)), saved.toUtf8());
    // The app is derived from the window title given at start.
    QCOMPARE(readJson(QDir(folder).filePath(u"metadata.json"_s)).value("app"_L1).toString(), u"Google Meet"_s);

    // What was said stays out of the log: lengths only.
    QCOMPARE(log.linesContaining(u"Friday"_s), QStringList());
    QCOMPARE(log.linesContaining(u"review"_s), QStringList());
    // "We ship on Friday." is 18 characters long, and only that length is logged.
    QVERIFY(!log.linesContaining(u"BACKEND FINAL: 18 chars"_s).isEmpty());
    // Nor does the meeting's title or its window's, but at debug.
    QCOMPARE(log.linesContaining(u"Weekly meeting"_s, Logger::Level::Info), QStringList());
    QCOMPARE(log.linesContaining(u"Dec 12, 16:30"_s, Logger::Level::Info), QStringList());
}

void MeetingRecorderTests::aTurnHeldBackAfterStopIsKept()
{
    // One final turn is cued at 1 s. Another is held back and delivered 2 s after the stop begins.
    ScriptedTranscriber::Script script;
    script.cues = {{1s, true, u"First words."_s}};
    script.heldBackFinal = u"Last words."_s;
    script.heldBackDelay = 2s;
    MeetingRecorder::Services withTranscriber = services();
    withTranscriber.makeTranscriber = scripted(script);
    SavingRecorder recorder = makeRecorder(std::move(withTranscriber));
    QVERIFY(waitForTask(recorder->startRecording(u"Standup"_s)));
    m_timers->advance(1s);
    QCOMPARE(recorder->fullTranscript(), u"First words."_s);

    QCoro::Task<> stopping = recorder->stopRecording();
    // Two seconds after the stop, the held-back delay has passed but the recorder is still
    // stopping; one more second lets the stop end.
    m_timers->advance(2s);
    QVERIFY(recorder->isStopping());
    QVERIFY(recorder->fullTranscript().isEmpty()); // the panel is gone; the words are kept
    m_timers->advance(1s);
    waitForTask(std::move(stopping));

    const QString folder = onlyFolder();
    QTRY_COMPARE(m_notices->size(), 1);
    // The held-back turn follows the first one in the saved transcript.
    QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"transcript.txt"_s)), QByteArray("First words.\n\nLast words.\n\n"));
}

void MeetingRecorderTests::sameMinuteRecordingsGetTheirOwnFolders()
{
    // The clock moves only 20 s per meeting, so both starts fall in the same minute.
    SavingRecorder recorder = makeRecorder(services());
    QStringList folders;
    for (int meeting = 0; meeting < 2; ++meeting) {
        QVERIFY(waitForTask(recorder->startRecording(u"Zoom Meeting"_s)));
        QVERIFY(recorder->currentMeeting());
        const MeetingRecord record = *recorder->currentMeeting();
        folders.append(QFileInfo(record.folderPath).fileName());
        QCOMPARE(record.title, u"Dec 12, 16:30"_s);

        const QString metadataPath = QDir(record.folderPath).filePath(u"metadata.json"_s);
        const QJsonObject initial = readJson(metadataPath);
        QCOMPARE(initial.value("status"_L1).toString(), u"recording"_s);
        // The id written at start matches the record's id.
        QCOMPARE(initial.value("id"_L1).toString(), record.id);
        QCOMPARE(initial.value("title"_L1).toString(), u"Dec 12, 16:30"_s);
        QCOMPARE(initial.value("app"_L1).toString(), u"Zoom"_s);
        // Times are stored in UTC in ISO format.
        QCOMPARE(initial.value("startTime"_L1).toString(), m_now.toUTC().toString(Qt::ISODate));
        QCOMPARE(modeOf(metadataPath), 0600);
        QCOMPARE(modeOf(record.folderPath), 0700);
        // The audio file is started as chunk_0.m4a inside the meeting's folder.
        QCOMPARE(m_audioFiles->started.last(), QDir(record.folderPath).filePath(u"chunk_0.m4a"_s));

        // Moving the clock before the stop makes the saved endTime 20 s after the start.
        m_now = m_now.addSecs(20);
        waitForTask(recorder->stopRecording());
        QTRY_COMPARE(m_notices->size(), meeting + 1);
        const QJsonObject saved = readJson(metadataPath);
        QVERIFY(!saved.contains("status"_L1));
        // Once saved, the title becomes the folder name instead of the formatted title written at
        // start.
        QCOMPARE(saved.value("title"_L1).toString(), folders.last());
        QCOMPARE(saved.value("endTime"_L1).toString(), m_now.toUTC().toString(Qt::ISODate));
        QCOMPARE(m_notices->last().title, u"⚠️ Transcript Save Failed"_s); // nothing was said
    }
    // The second folder in the same minute gets the suffix _2.
    QCOMPARE(folders, (QStringList{u"2026-12-12_16-30"_s, u"2026-12-12_16-30_2"_s}));
}

void MeetingRecorderTests::backupEveryTenSeconds()
{
    ScriptedTranscriber::Script script;
    script.cues = {{1s, true, u"Hello there."_s}, {12s, true, u"Next point."_s}};
    MeetingRecorder::Services withTranscriber = services();
    withTranscriber.makeTranscriber = scripted(script);
    SavingRecorder recorder = makeRecorder(std::move(withTranscriber));
    QVERIFY(waitForTask(recorder->startRecording(u"Standup"_s)));
    const QString backup = QDir(recorder->currentMeeting()->folderPath).filePath(u"live_transcript_backup.txt"_s);

    // At 9 s no backup has run yet: there is no file and no flush.
    m_timers->advance(9s);
    QVERIFY(!QFileInfo::exists(backup));
    QCOMPARE(m_audioFiles->flushes, 0);
    // At 10 s the first backup flushes the audio file and writes the final text heard so far.
    m_timers->advance(1s);
    QCOMPARE(m_audioFiles->flushes, 1);
    QTRY_COMPARE(TestFiles::readFile(backup), QByteArray("Hello there."));
    // The backup file is private, with mode 0600.
    QCOMPARE(modeOf(backup), 0600);
    m_timers->advance(10s);
    QCOMPARE(m_audioFiles->flushes, 2);
    // At 20 s the turn cued at 12 s is included. The backup joins turns with a single space,
    // unlike the blank lines of the saved transcript.
    QTRY_COMPARE(TestFiles::readFile(backup), QByteArray("Hello there. Next point."));

    QCoro::Task<> stopping = recorder->stopRecording();
    // The script holds nothing back, so the stop ends only once lastTurnWait has passed.
    m_timers->advance(MeetingRecorder::lastTurnWait);
    waitForTask(std::move(stopping));
    m_timers->advance(10s);
    QCOMPARE(m_audioFiles->flushes, 2); // no backups once stopped
}

// Seconds are counted in whole ticks: at 999 ms the duration still reads 0, the next 1 ms makes it
// 1, and four more seconds make it 5.
void MeetingRecorderTests::durationCountsTheSecondsOfTheMeeting()
{
    SavingRecorder recorder = makeRecorder(services());
    QSignalSpy changes(recorder.get(), &MeetingRecorder::recordingDurationChanged);
    for (int meeting = 0; meeting < 2; ++meeting) {
        QVERIFY(waitForTask(recorder->startRecording(u"Standup"_s)));
        QCOMPARE(recorder->recordingDuration(), 0.0);
        m_timers->advance(999ms);
        QCOMPARE(recorder->recordingDuration(), 0.0);
        m_timers->advance(1ms);
        QCOMPARE(recorder->recordingDuration(), 1.0);
        for (int second = 0; second < 4; ++second)
            m_timers->advance(1s);
        QCOMPARE(recorder->recordingDuration(), 5.0);

        // The spy is cleared so that only changes caused by the stop are counted: stopping resets
        // the duration to 0 with exactly one signal.
        changes.clear();
        waitForTask(recorder->stopRecording());
        QCOMPARE(recorder->recordingDuration(), 0.0);
        QCOMPARE(changes.size(), 1);
        m_timers->advance(5s);
        QCOMPARE(recorder->recordingDuration(), 0.0); // nothing counts once stopped
        // Saving is awaited before the next meeting, so the second pass starts with nothing
        // pending and counts from 0 again.
        waitForTask(recorder->whenSavingsDone());
    }
}

void MeetingRecorderTests::aFolderLeftRecordingIsFinishedAtStartUp()
{
    // Builds by hand one folder left with status recording and one finished folder with no status;
    // only the first may be recovered.
    const QDir root(m_home->filePath(u"Kestrin/Meetings"_s));
    const QString folder = root.filePath(u"2026-12-12_16-30"_s);
    const QString finished = root.filePath(u"2026-12-12_15-00"_s);
    QVERIFY(TestFiles::writeFile(QDir(folder).filePath(u"metadata.json"_s),
                                 "{\"id\":\"LEFT-1\",\"title\":\"Dec 12, 16:30\",\"startTime\":\"2026-12-12T15:30:00Z\",\"app\":\"Zoom\",\"status\":\"recording\","
                                 "\"task_id\":\"task-L\",\"recording_subtask_id\":\"sub-L\",\"participants\":[\"Anna\"],"
                                 "\"user_id\":\"user-7\"}"));
    QVERIFY(TestFiles::writeFile(QDir(folder).filePath(u"chunk_0.m4a"_s), "m4a"));
    // The raw transcript is empty, so the saved transcript has to come from the live backup.
    QVERIFY(TestFiles::writeFile(QDir(folder).filePath(u"raw_transcript.txt"_s), QByteArray()));
    QVERIFY(TestFiles::writeFile(QDir(folder).filePath(u"live_transcript_backup.txt"_s), "Saved by the backup."));
    QVERIFY(TestFiles::writeFile(QDir(finished).filePath(u"metadata.json"_s), "{\"id\":\"DONE\",\"title\":\"x\"}"));
    // The meeting ended when its newest file was last written.
    const QDateTime newest = QDateTime(QDate(2026, 12, 12), QTime(15, 42, 10), Qt::UTC);
    const QStringList names{u"metadata.json"_s, u"chunk_0.m4a"_s, u"raw_transcript.txt"_s, u"live_transcript_backup.txt"_s};
    // Each file in names is dated one minute older than the one before it. metadata.json is the
    // newest, so the end time must come from it.
    for (int i = 0; i < names.size(); ++i) {
        const qint64 seconds = newest.addSecs(-60 * i).toSecsSinceEpoch();
        const struct utimbuf times{seconds, seconds};
        QCOMPARE(::utime(QFile::encodeName(QDir(folder).filePath(names.at(i))).constData(), &times), 0);
    }

    auto recovered = std::make_shared<QStringList>();
    MeetingRecorder::Services withRecovery = services();
    // Records every path handed to audio recovery and reports success.
    withRecovery.recoverAudio = [recovered](const QString &path) {
        recovered->append(path);
        return true;
    };
    SavingRecorder recorder = makeRecorder(std::move(withRecovery));
    QCOMPARE(waitForTask(recorder->recoverUnfinishedMeetings()), 1);

    QCOMPARE(*recovered, QStringList{QDir(folder).filePath(u"chunk_0.m4a"_s)});
    const QJsonObject saved = readJson(QDir(folder).filePath(u"metadata.json"_s));
    QCOMPARE(saved.value("id"_L1).toString(), u"LEFT-1"_s);
    QVERIFY(!saved.contains("status"_L1));
    // endTime comes from the newest file's modification time.
    QCOMPARE(saved.value("endTime"_L1).toString(), u"2026-12-12T15:42:10Z"_s);
    // The duration is endTime minus the recorded startTime: twelve minutes and ten seconds, which
    // is 730 s.
    QCOMPARE(saved.value("duration"_L1).toDouble(), 730.0);
    QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"transcript.txt"_s)), QByteArray("Saved by the backup."));
    // Its uploads wait for the start-up's run, reported against the task its start was given.
    const QJsonObject pending = readJson(QDir(folder).filePath(u".pending.json"_s));
    // The pending list includes completion_report, and the context it will be sent with is rebuilt
    // from the task fields in the left metadata.
    QCOMPARE(pending.value("pending"_L1).toArray(),
             (QJsonArray{u"diarization"_s, u"recording_upload"_s, u"completion_report"_s}));
    QCOMPARE(pending.value("context"_L1).toObject().value("task_id"_L1).toString(), u"task-L"_s);
    QCOMPARE(pending.value("context"_L1).toObject().value("participants"_L1).toArray(), QJsonArray{u"Anna"_s});
    // ...and under the account its start was recorded for.
    QCOMPARE(pending.value("user_id"_L1).toString(), u"user-7"_s);
    QCOMPARE(saved.value("task_id"_L1).toString(), u"task-L"_s);
    QCOMPARE(m_notices->size(), 1);
    QCOMPARE(m_notices->first().title, u"Meeting Saved"_s);
    // The finished folder is left alone.
    QVERIFY(!QFileInfo::exists(QDir(finished).filePath(u"transcript.txt"_s)));

    QCOMPARE(waitForTask(recorder->recoverUnfinishedMeetings()), 0); // finished once
}

void MeetingRecorderTests::quittingLeavesTheUploadsForTheNextStart()
{
    SavingRecorder recorder = makeRecorder(services());
    QVERIFY(waitForTask(recorder->startRecording(u"Zoom Meeting"_s)));
    const QString folder = recorder->currentMeeting()->folderPath;
    m_server.backend().clearRequests();
    // Requests were cleared just before this call, so any upload or report made while quitting
    // would show below.
    waitForTask(recorder->stopAndSaveForQuit());

    // Only diarization and recording_upload are left pending here; completion_report is not among
    // them.
    QCOMPARE(readJson(QDir(folder).filePath(u".pending.json"_s)).value("pending"_L1).toArray(),
             (QJsonArray{u"diarization"_s, u"recording_upload"_s}));
    // They wait for the account signed in when the meeting started.
    QCOMPARE(readJson(QDir(folder).filePath(u".pending.json"_s)).value("user_id"_L1).toString(), u"user-1"_s);
    // No /meeting/ or /storage/ request went out while quitting; the uploads are left for the next
    // start.
    for (const FakeBackend::Request &request : m_server.backend().requests())
        QVERIFY2(!request.path.startsWith(u"/meeting/"_s) && !request.path.startsWith(u"/storage/"_s),
                 qPrintable(request.path));
}

// Each row gives the system audio codes for two meetings. With noPermission both times, the
// permission alert is shown only once. With a device error first, that error is logged once and
// the later noPermission brings no alert.
void MeetingRecorderTests::systemAudioErrorIsReportedOncePerRun_data()
{
    QTest::addColumn<SystemAudioCaptureError::Code>("first");
    QTest::addColumn<SystemAudioCaptureError::Code>("second");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<int>("errorLines");
    using Code = SystemAudioCaptureError::Code;
    QTest::newRow("no permission: the alert once") << Code::noPermission << Code::noPermission << 1 << 0;
    QTest::newRow("a device error first: logged, no alert later") << Code::deviceUnavailable << Code::noPermission << 0
                                                                  << 1;
}

void MeetingRecorderTests::systemAudioErrorIsReportedOncePerRun()
{
    QFETCH(SystemAudioCaptureError::Code, first);
    QFETCH(SystemAudioCaptureError::Code, second);
    // Each system audio source made takes the next code off this list.
    auto codes = std::make_shared<QList<SystemAudioCaptureError::Code>>(QList{first, second});
    auto microphone = std::make_shared<TestAudioSource>();
    auto settingsOpened = std::make_shared<int>(0);
    MeetingRecorder::Services withDevices = services();
    withDevices.makeTranscriber = scripted({});
    withDevices.audioDevices.systemAudio = [codes] { return std::make_unique<RefusedSystemAudio>(codes->takeFirst()); };
    withDevices.audioDevices.microphone = [microphone] {
        // Handed out as a thin forwarder, so the test keeps the one it reads.
        struct Forward : MeetingAudioSource
        {
            std::shared_ptr<TestAudioSource> to;
            void startCapture(BufferSink sink) override { to->startCapture(std::move(sink)); }
            void stopCapture() override { to->stopCapture(); }
        };
        auto forward = std::make_unique<Forward>();
        forward->to = microphone;
        return forward;
    };
    withDevices.openSoundSettings = [settingsOpened] { ++*settingsOpened; };
    auto presenter = std::make_shared<ScriptedAlerts>(0);
    withDevices.alerts = presenter;
    // The recorder is built directly rather than through makeRecorder, so m_source is not attached
    // and capture comes only from the audioDevices factories; savings are awaited by hand at the
    // end.
    MeetingRecorder recorder(std::move(withDevices));

    LogCapture log;
    for (int meeting = 0; meeting < 2; ++meeting) {
        QVERIFY(waitForTask(recorder.startRecording(u"Standup"_s)));
        // The system audio starts off the recorder's thread; the microphone stands in every time.
        QTRY_COMPARE(microphone->starts, meeting + 1);
        QVERIFY(microphone->isCapturing());
        QCoro::Task<> stopping = recorder.stopRecording();
        // The empty script never ends its last turn, so the stop needs lastTurnWait to pass.
        m_timers->advance(MeetingRecorder::lastTurnWait);
        waitForTask(std::move(stopping));
        QVERIFY(!microphone->isCapturing());
    }
    QFETCH(int, alerts);
    // Alerts are counted through the settings opened from them, polled because the opening may
    // come late.
    QTRY_COMPARE(*settingsOpened, alerts);
    QCOMPARE(presenter->shown.size(), alerts);
    if (alerts) {
        QCOMPARE(presenter->shown.first().title, u"System Audio Permission Needed"_s);
        QCOMPARE(presenter->shown.first().buttons, (QStringList{u"Open System Settings"_s, u"Later"_s}));
    }
    QTEST(int(log.linesContaining(u"❌ System audio capture error: "_s).size()), "errorLines");
    // The microphone fallback warning is logged in both meetings, whatever was alerted.
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio, u"⚠️ Using microphone input as fallback"_s), 2);
    waitForTask(recorder.whenSavingsDone());
}

QTEST_MAIN(MeetingRecorderTests)
#include "MeetingRecorderTests.moc"
