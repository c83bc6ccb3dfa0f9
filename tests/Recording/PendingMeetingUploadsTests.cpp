/*
 * Drives PendingMeetingUploads against a local fake backend, with a fresh temporary root of
 * meeting folders for each test and manual timers, so the periodic retry fires only when a test
 * advances the clock. Each test writes a meeting folder with savedMeeting and sometimes edits its
 * .pending.json. It then calls run on that one folder or runAll on the root, and waits for the
 * coroutine task. Finally it checks which backend routes were hit, in what order, and what the
 * list on disk still holds. Replies per route are set in init and replaced in a test before its
 * uploader is built.
 */
#include "Recording/MeetingContextManager.h"
#include "Recording/MeetingFolder.h"
#include "Recording/PendingMeetingUploads.h"
#include "Recording/PendingUploadList.h"

#include "BackendTestServer.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The three routes a saved meeting's steps go to; routesSent is compared against these in sending
// order.
const QString diarizationRoute = u"/meeting/upload-for-diarization"_s;
const QString uploadRoute = u"/storage/recordings/upload"_s;
const QString completedRoute = u"/meeting/completed"_s;

// A successful diarization reply with one utterance from 1000 to 2000 ms; the first test expects
// it written out as a transcript line stamped [00:01].
const QByteArray diarizedReply =
    R"({"success":true,"transcript_id":"tr-1","full_text":"x","utterances":[{"speaker":"A","text":"Hi","start":1000,"end":2000}]})";

} // namespace

// What saved meetings owe the backend, sent in order under the account that
// recorded them, kept while the backend is away or that account signed out,
// and given up after five tries.
class PendingMeetingUploadsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The server is started once and shared by every test; init resets its session, request log
    // and replies before each one.
    void initTestCase() { QVERIFY(m_server.start()); }
    void init();

    void everythingOwedIsSentInOrder();
    void aRetryableFailureWaitsAndIsResent();
    void nothingGoesUntilItsAccountSignsIn_data();
    void nothingGoesUntilItsAccountSignsIn();
    void aListNamingNoAccountIsDroppedUnsent();
    void aFailedDiarizationHoldsTheRecordingBackNoLonger_data();
    void aFailedDiarizationHoldsTheRecordingBackNoLonger();
    void startUpAndPeriodicRunsSendWhatIsOwed();
    void oneRunPerFolderAtATime();
    void aNegativeAttemptCountKeepsTheCap();
    void unknownNamesAreDroppedWithOneWarning();
    void anOversizedListIsLeftUnsent();

private:
    // A saved meeting of `userId` (none: as an earlier version saved it)
    // whose uploads are all owed; its context names task-A.
    QString savedMeeting(const QDateTime &start, const QString &userId = u"user-1"_s);
    // Overwrites the list with mode 0600 and fails the test if the write fails, so a later run
    // reads exactly this object.
    void rewritePending(const QString &folder, const QJsonObject &list)
    {
        QVERIFY(TestFiles::writeFile(QDir(folder).filePath(u".pending.json"_s), QJsonDocument(list).toJson(), 0600));
    }
    // A missing or unparsable list reads as an empty object, which is what the checks on a
    // finished folder compare against.
    QJsonObject pending(const QString &folder) const
    {
        return QJsonDocument::fromJson(TestFiles::readFile(QDir(folder).filePath(u".pending.json"_s))).object();
    }
    // Keeps only meeting and storage requests, so other traffic the server sees, such as signing
    // in, does not count as an upload.
    QStringList routesSent() const
    {
        QStringList routes;
        for (const FakeBackend::Request &request : m_server.backend().requests())
            if (request.path.startsWith(u"/meeting/"_s) || request.path.startsWith(u"/storage/"_s))
                routes.append(request.path);
        return routes;
    }
    // Every uploader built here shares the test's temporary root, the manual timer factory and the
    // one context manager; the last member is left default.
    PendingMeetingUploads::Services services() { return {m_root->path(), m_timers.factory(), &m_contexts, {}}; }

    // Mutable so the const helper routesSent can read the request log.
    mutable BackendTestServer m_server;
    // Replaced in each init, so no meeting folder survives into the next test.
    std::unique_ptr<QTemporaryDir> m_root;
    ManualTimers m_timers;
    MeetingContextManager m_contexts;
};

void PendingMeetingUploadsTests::init()
{
    // Each test starts signed in, with an empty request log and every route answering with
    // success.
    m_server.signIn();
    m_server.backend().clearRequests();
    m_server.backend().on("POST", diarizationRoute, FakeBackend::Reply::json(200, diarizedReply));
    m_server.backend().on("POST", uploadRoute, FakeBackend::Reply::json(200, R"({"success":true})"));
    m_server.backend().on("POST", completedRoute, FakeBackend::Reply::json(200, "{}"));
    m_root = std::make_unique<QTemporaryDir>();
}

// The list owes the three steps in sending order and carries the context and the completion report
// the last step sends. Metadata's start and end are 2 min 5 s apart, matching the duration of
// 125.0 seconds.
QString PendingMeetingUploadsTests::savedMeeting(const QDateTime &start, const QString &userId)
{
    const QString folder = *MeetingFolder::create(m_root->path(), start);
    MeetingContext context;
    context.hasMeeting = true;
    context.taskId = u"task-A"_s;
    context.recordingSubtaskId = u"sub-A"_s;
    context.participants = {u"Anna"_s};
    QJsonObject list{
        {u"pending"_s, QJsonArray{u"diarization"_s, u"recording_upload"_s, u"completion_report"_s}},
        {u"context"_s, context.toJson()},
        {u"completion_report"_s, QJsonObject{{u"task_id"_s, u"task-A"_s},
                                             {u"recording_subtask_id"_s, u"sub-A"_s},
                                             {u"transcript_path"_s, folder},
                                             {u"duration"_s, 125.0},
                                             {u"summary"_s, u"Shipping."_s}}},
    };
    // Leaving user_id out gives a list that names no account.
    if (!userId.isEmpty())
        list.insert(u"user_id"_s, userId);
    // The audio, transcript and metadata are the files later tests check are still there once the
    // list is gone.
    TestFiles::writeFile(QDir(folder).filePath(u"chunk_0.m4a"_s), "audio", 0600);
    TestFiles::writeFile(QDir(folder).filePath(u"transcript.txt"_s), "Shipping.", 0600);
    TestFiles::writeFile(QDir(folder).filePath(u"metadata.json"_s),
                         R"({"startTime":"2026-12-12T16:30:05Z","endTime":"2026-12-12T16:32:10Z"})", 0600);
    TestFiles::writeFile(QDir(folder).filePath(u".pending.json"_s), QJsonDocument(list).toJson(), 0600);
    return folder;
}

void PendingMeetingUploadsTests::everythingOwedIsSentInOrder()
{
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    PendingMeetingUploads uploads(services());
    // waitForTask blocks until the coroutine ends, so every request of the run is finished before
    // the checks.
    waitForTask(uploads.run(folder));

    QCOMPARE(routesSent(), (QStringList{diarizationRoute, uploadRoute, completedRoute}));
    // The recording carries the transcript the diarization just wrote.
    const FakeBackend::Request recording = m_server.backend().requestsTo(uploadRoute).first();
    // The utterance starting at 1000 ms appears as "[00:01] **A**: Hi", which shows the
    // diarization output was written before the recording was sent.
    QVERIFY(recording.part(u"transcript_file"_s).bytes.contains("[00:01] **A**: Hi"));
    const QJsonObject report = m_server.backend().requestsTo(completedRoute).first().jsonBody();
    QCOMPARE(report.value("task_id"_L1).toString(), u"task-A"_s);
    // The 125 seconds are reported as 2 whole minutes.
    QCOMPARE(report.value("duration_minutes"_L1).toInt(), 2);
    QCOMPARE(report.value("participants"_L1).toArray(), QJsonArray{u"Anna"_s});
    // With nothing owed the list file is deleted, while the meeting's audio stays.
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(u"chunk_0.m4a"_s)));
}

void PendingMeetingUploadsTests::aRetryableFailureWaitsAndIsResent()
{
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    // The first upload gets a 500 and the next a 200, so only the second run's upload succeeds.
    m_server.backend().onSequence("POST", uploadRoute,
                                  {FakeBackend::Reply::text(500, "down"), FakeBackend::Reply::json(200, R"({"success":true})")});
    PendingMeetingUploads uploads(services());

    waitForTask(uploads.run(folder));
    // The diarization is done; the recording waits with its attempt counted,
    // and the report waits behind it.
    QCOMPARE(routesSent(), (QStringList{diarizationRoute, uploadRoute}));
    QCOMPARE(pending(folder).value("pending"_L1).toArray(), (QJsonArray{u"recording_upload"_s, u"completion_report"_s}));
    // One failed upload counts as one attempt; the diarization that succeeded leaves the list with
    // no count kept.
    QCOMPARE(pending(folder).value("attempts"_L1).toObject(), (QJsonObject{{u"recording_upload"_s, 1}}));
    QCOMPARE(pending(folder).value("completion_report"_L1).toObject().value("task_id"_L1).toString(), u"task-A"_s);

    // Clearing the log lets the second run's routes be compared on their own; the diarization is
    // not sent again.
    m_server.backend().clearRequests();
    waitForTask(uploads.run(folder));
    QCOMPARE(routesSent(), (QStringList{uploadRoute, completedRoute}));
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));
}

void PendingMeetingUploadsTests::nothingGoesUntilItsAccountSignsIn_data()
{
    QTest::addColumn<QString>("signedIn"); // empty: nobody
    QTest::newRow("signed out") << QString();
    QTest::newRow("another account signed in") << u"user-2"_s;
}

void PendingMeetingUploadsTests::nothingGoesUntilItsAccountSignsIn()
{
    QFETCH(QString, signedIn);
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    // The raw list is kept to show that a run waiting for its account leaves the file's content
    // unchanged.
    const QByteArray listBefore = TestFiles::readFile(QDir(folder).filePath(u".pending.json"_s));
    if (signedIn.isEmpty())
        m_server.signOut();
    else
        m_server.signIn(signedIn);
    m_server.backend().clearRequests();
    PendingMeetingUploads uploads(services());

    waitForTask(uploads.run(folder));
    // Both a single-folder run and a whole-root run must hold back.
    waitForTask(uploads.runAll());
    QCOMPARE(routesSent(), QStringList());
    // Nothing counted: waiting for the account is no attempt.
    QCOMPARE(pending(folder), QJsonDocument::fromJson(listBefore).object());

    // Once the recording account is back, runAll sends all three steps, each under the current
    // session's bearer token.
    m_server.signIn(u"user-1"_s);
    waitForTask(uploads.runAll());
    QCOMPARE(routesSent(), (QStringList{diarizationRoute, uploadRoute, completedRoute}));
    for (const FakeBackend::Request &request : m_server.backend().requests())
        QCOMPARE(request.header("Authorization"), "Bearer " + m_server.token().toUtf8());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));
}

// Whose uploads these are nobody knows: they go to no one, and the
// meeting's files stay.
void PendingMeetingUploadsTests::aListNamingNoAccountIsDroppedUnsent()
{
    // An empty user id leaves user_id out of the list.
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)), QString());
    PendingMeetingUploads uploads(services());
    LogCapture log;

    waitForTask(uploads.runAll());
    QCOMPARE(routesSent(), QStringList());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));
    for (const QString &name : {u"chunk_0.m4a"_s, u"transcript.txt"_s, u"metadata.json"_s})
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(name)));
    // Exactly one warning names this folder, so the drop is reported once.
    const QStringList warnings = log.messages(Logger::Level::Warning, Logger::Category::Audio);
    QCOMPARE(warnings.filter(QFileInfo(folder).fileName()).size(), 1);
}

void PendingMeetingUploadsTests::aFailedDiarizationHoldsTheRecordingBackNoLonger_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("diarizationAttempts"); // in all, the first run's included

    // A 503 is tried again until maxAttempts tries in all; a 422 is tried once and the step is
    // given up at once.
    QTest::newRow("the backend failing, tried again") << 503 << PendingMeetingUploads::maxAttempts;
    QTest::newRow("refused for good") << 422 << 1;
}

// The recording and the report go with the first run, the recording without
// the speaker-labelled transcript; the diarization is tried on its own, at
// most five times.
void PendingMeetingUploadsTests::aFailedDiarizationHoldsTheRecordingBackNoLonger()
{
    QFETCH(int, status);
    QFETCH(int, diarizationAttempts);
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    // Replaces init's success reply with this row's status for every diarization request.
    m_server.backend().on("POST", diarizationRoute, FakeBackend::Reply::text(status, "busy"));
    PendingMeetingUploads uploads(services());
    LogCapture log;

    waitForTask(uploads.run(folder));
    QCOMPARE(routesSent(), (QStringList{diarizationRoute, uploadRoute, completedRoute}));
    const FakeBackend::Request recording = m_server.backend().requestsTo(uploadRoute).first();
    QCOMPARE(recording.part(u"audio_file"_s).bytes, QByteArray("audio"));
    // Besides the audio, no transcript part is sent, and exactly one warning says so.
    QVERIFY(recording.part(u"transcript_file"_s).name.isEmpty());
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio,
                       u"Diarized transcript not found, will upload audio only"_s),
             1);

    // For the retried status only diarization is still owed, since the recording and report have
    // gone.
    if (diarizationAttempts > 1)
        QCOMPARE(pending(folder).value("pending"_L1).toArray(), QJsonArray{u"diarization"_s});

    // Every later run, on the 15-minute clock, tries the diarization alone.
    uploads.startPeriodicRetry();
    // Ticks run from 2 to one past maxAttempts. In the 503 row each tick up to maxAttempts sends
    // one more diarization, and the last tick finds nothing owed; in the 422 row every tick finds
    // nothing.
    for (int attempt = 2; attempt <= PendingMeetingUploads::maxAttempts + 1; ++attempt) {
        // A fresh spy for each tick counts only that tick's run end.
        QSignalSpy ended(&uploads, &PendingMeetingUploads::folderRunEnded);
        m_timers.advance(PendingMeetingUploads::retryInterval);
        if (attempt > diarizationAttempts) {
            // A fixed wait rather than QTRY, because the check is that no run ends.
            QTest::qWait(50);
            QCOMPARE(ended.size(), 0); // nothing owed any more
            continue;
        }
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(m_server.backend().requestsTo(diarizationRoute).size(), attempt);
    }
    QCOMPARE(m_server.backend().requestsTo(diarizationRoute).size(), diarizationAttempts);
    QCOMPARE(m_server.backend().requestsTo(uploadRoute).size(), 1);
    QCOMPARE(m_server.backend().requestsTo(completedRoute).size(), 1);
    // The give-up message spells out 5 as fixed text, so this match needs maxAttempts to be 5.
    if (diarizationAttempts > 1)
        QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                           u"Gave up sending diarization of meeting "_s + QFileInfo(folder).fileName()
                               + u" after 5 attempts; its files stay"_s),
                 1);
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(u"chunk_0.m4a"_s)));
}

void PendingMeetingUploadsTests::startUpAndPeriodicRunsSendWhatIsOwed()
{
    const QString first = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    const QString second = savedMeeting(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
    // Every completion report fails with 502, so each of the two meetings is left owing only that
    // step.
    m_server.backend().on("POST", completedRoute, FakeBackend::Reply::text(502, "gateway"));
    PendingMeetingUploads uploads(services());

    // At start-up: every folder that owes something.
    waitForTask(uploads.runAll());
    QCOMPARE(m_server.backend().requestsTo(uploadRoute).size(), 2);
    for (const QString &folder : {first, second})
        QCOMPARE(pending(folder).value("pending"_L1).toArray(), QJsonArray{u"completion_report"_s});

    // Then every 15 minutes, on the clock.
    m_server.backend().on("POST", completedRoute, FakeBackend::Reply::json(200, "{}"));
    m_server.backend().clearRequests();
    uploads.startPeriodicRetry();
    // 14 minutes falls short of the retry interval, so no request goes; the next minute reaches
    // it.
    m_timers.advance(14min);
    QTest::qWait(50);
    QCOMPARE(routesSent(), QStringList());
    m_timers.advance(1min);
    // QTRY polls because the run the timer starts finishes asynchronously.
    QTRY_VERIFY(!QFileInfo::exists(QDir(first).filePath(u".pending.json"_s))
                && !QFileInfo::exists(QDir(second).filePath(u".pending.json"_s)));
    QCOMPARE(routesSent(), (QStringList{completedRoute, completedRoute}));
}

void PendingMeetingUploadsTests::oneRunPerFolderAtATime()
{
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    // A 200 ms delay keeps the first run inside its diarization while the other two calls start.
    FakeBackend::Reply slow = FakeBackend::Reply::json(200, diarizedReply);
    slow.delayMs = 200;
    m_server.backend().on("POST", diarizationRoute, slow);
    PendingMeetingUploads uploads(services());

    // A saving's run and a periodic one meet on the same folder.
    QCoro::Task<> saving = uploads.run(folder);
    QCoro::Task<> periodic = uploads.runAll();
    QCoro::Task<> again = uploads.run(folder);
    waitForTask(std::move(saving));
    waitForTask(std::move(periodic));
    waitForTask(std::move(again));

    // Each route being hit once shows the overlapping runs sent no step twice.
    QCOMPARE(routesSent(), (QStringList{diarizationRoute, uploadRoute, completedRoute}));
}


// A count another program wrote negative does not lift the cap: five
// attempts in all, then the step is given up.
void PendingMeetingUploadsTests::aNegativeAttemptCountKeepsTheCap()
{
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    // Leaves only diarization owed, with a count far below zero.
    QJsonObject list = pending(folder);
    list.insert(u"pending"_s, QJsonArray{u"diarization"_s});
    list.insert(u"attempts"_s, QJsonObject{{u"diarization"_s, -1'000'000}});
    rewritePending(folder, list);
    m_server.backend().on("POST", diarizationRoute, FakeBackend::Reply::text(503, "busy"));
    PendingMeetingUploads uploads(services());
    LogCapture log;

    // After exactly maxAttempts failing runs, the give-up is logged; the negative count is read as
    // none.
    for (int run = 1; run <= PendingMeetingUploads::maxAttempts; ++run)
        waitForTask(uploads.run(folder));
    QCOMPARE(m_server.backend().requestsTo(diarizationRoute).size(), PendingMeetingUploads::maxAttempts);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                       u"Gave up sending diarization of meeting "_s + QFileInfo(folder).fileName()
                           + u" after 5 attempts; its files stay"_s),
             1);
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));
}

// Thousands of names this program never sends: left out in one pass, one
// warning that counts them and names none, and what is owed goes.
void PendingMeetingUploadsTests::unknownNamesAreDroppedWithOneWarning()
{
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    QJsonObject list = pending(folder);
    QJsonArray names = list.value(u"pending"_s).toArray();
    // Each insertion lands in the first three slots, so all 20,000 unknown names end up ahead of
    // the three known steps.
    for (int i = 0; i < 20'000; ++i)
        names.insert(i % 3, u"step-%1"_s.arg(i));
    list.insert(u"pending"_s, names);
    rewritePending(folder, list);
    // The upload fails, so the run stops there and must rewrite the list on disk without the
    // unknown names.
    m_server.backend().on("POST", uploadRoute, FakeBackend::Reply::text(503, "busy"));
    PendingMeetingUploads uploads(services());
    LogCapture log;

    waitForTask(uploads.run(folder));
    QCOMPARE(routesSent(), (QStringList{diarizationRoute, uploadRoute}));
    QCOMPARE(log.messages(Logger::Level::Warning, Logger::Category::Audio).filter(u"unknown"_s),
             QStringList{u"Dropped 20000 unknown pending uploads of meeting "_s + QFileInfo(folder).fileName()});
    // No dropped name reaches the log.
    QVERIFY(log.linesContaining(u"step-"_s).isEmpty());
    // The list on disk holds what is still owed, and nothing else.
    QCOMPARE(pending(folder).value("pending"_L1).toArray(), (QJsonArray{u"recording_upload"_s, u"completion_report"_s}));
}

// A list far larger than any this program writes is not read: an error
// says so, nothing is sent, and the file stays as it was.
void PendingMeetingUploadsTests::anOversizedListIsLeftUnsent()
{
    const QString folder = savedMeeting(QDateTime(QDate(2026, 12, 12), QTime(16, 30)));
    const QString path = QDir(folder).filePath(u".pending.json"_s);
    QByteArray padded = TestFiles::readFile(path);
    // Still a list, with a megabyte of blank lines after it.
    padded.append(QByteArray(PendingUploadList::maxFileBytes, '\n'));
    QVERIFY(TestFiles::writeFile(path, padded, 0600));
    PendingMeetingUploads uploads(services());
    LogCapture log;

    waitForTask(uploads.run(folder));
    QVERIFY(routesSent().isEmpty());
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                       u"The list of pending uploads in "_s + QFileInfo(folder).fileName()
                           + u" is over 1 MiB, not one this program wrote: left as it is, nothing sent"_s),
             1);
    // The file is left byte for byte as written.
    QCOMPARE(TestFiles::readFile(path), padded);
}

QTEST_MAIN(PendingMeetingUploadsTests)
#include "PendingMeetingUploadsTests.moc"
