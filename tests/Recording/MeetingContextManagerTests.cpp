/*
 * Checks MeetingContextManager against a fake backend served by BackendTestServer. A GET to the
 * context route yields a MeetingContext, which the manager also keeps as current, and
 * onRecordingCompleted POSTs the finished meeting to the completed route. Each test scripts
 * replies with on() before calling the manager, waits on its coroutine with waitForTask, then
 * reads the captured requests and log lines. The rules checked are these: a failed or incomplete
 * check returns no context but keeps the earlier one; a report carries the context it was handed;
 * a sent report clears the kept context only when it is that meeting's. The last test drives
 * MeetingRecorder end to end to show that a meeting whose own check failed is never reported.
 */
#include "Recording/MeetingContextManager.h"
#include "Recording/MeetingFolder.h"
#include "Recording/MeetingRecorder.h"

#include "BackendTestServer.h"
#include "LogCapture.h"
#include "MeetingTestServices.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers MeetingUploadOutcome with Qt's meta-type system; without it,
// QTest::addColumn<MeetingUploadOutcome> and the QTEST on the outcome column in
// aReportClearsOnlyItsOwnContext would not compile.
Q_DECLARE_METATYPE(MeetingUploadOutcome)

namespace {

// The manager's requests must hit exactly these paths for the scripted replies to apply and for
// requestsTo() to find them.
const QString contextRoute = u"/meeting/current-context"_s;
const QString completedRoute = u"/meeting/completed"_s;

// Builds a compact JSON context reply whose recording subtask id is the task id with "-recording"
// appended, so "task-A" gives "task-A-recording". The "extra" key lies outside the record, yet
// checkKeepsWhatTheBackendSaid still expects a context, so an unknown key must not fail the check.
QByteArray contextReply(const QString &task, const QStringList &participants = {})
{
    return QJsonDocument(QJsonObject{{u"has_meeting"_s, true},
                                     {u"task_id"_s, task},
                                     {u"recording_subtask_id"_s, task + u"-recording"_s},
                                     {u"meeting_title"_s, u"Weekly"_s},
                                     {u"participants"_s, QJsonArray::fromStringList(participants)},
                                     {u"scheduled_time"_s, u"tomorrow-ish"_s},
                                     {u"extra"_s, 1}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// The meeting's context from the backend and the report of the finished
// meeting against the context its own start got.
class MeetingContextManagerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One fake backend serves every test; if it cannot start, nothing below can run meaningfully,
    // so the whole case stops here.
    void initTestCase() { QVERIFY(m_server.start()); }
    // Requests accumulate on the shared server, so they are cleared first. The completion route is
    // reset to a 200 reply because aReportClearsOnlyItsOwnContext and
    // aMeetingIsReportedAgainstItsOwnTaskOnly replace it with other statuses.
    void init()
    {
        m_server.backend().clearRequests();
        m_server.backend().on("POST", completedRoute, FakeBackend::Reply::json(200, "{}"));
    }

    void checkKeepsWhatTheBackendSaid()
    {
        MeetingContextManager manager;
        m_server.backend().on("GET", contextRoute, FakeBackend::Reply::json(200, contextReply(u"task-A"_s, {u"Anna"_s})));
        // Capture starts before the check, so every line written while the reply is handled is
        // counted below.
        LogCapture log;
        const std::optional<MeetingContext> context = waitForTask(manager.checkCurrentMeetingContext());
        QVERIFY(context);
        // The meeting's title only at debug.
        QCOMPARE(log.linesContaining(u"Weekly"_s, Logger::Level::Info), QStringList());
        QCOMPARE(log.linesContaining(u"title=Weekly"_s, Logger::Level::Debug).size(), 1);
        QCOMPARE(context->taskId, u"task-A"_s);
        QCOMPARE(context->recordingSubtaskId, u"task-A-recording"_s);
        QCOMPARE(context->participants, QStringList{u"Anna"_s});
        QCOMPARE(context->scheduledTime, u"tomorrow-ish"_s);
        // The returned context and the kept one must be equal, so that a later completion report
        // can be matched against what this check stored.
        QCOMPARE(manager.currentMeetingContext(), context);
        // The checking flag must drop back once the task has finished; the failure test checks the
        // same after a failed check.
        QVERIFY(!manager.isCheckingContext());
        // The record round-trips, absent fields left out.
        QCOMPARE(MeetingContext::fromJson(context->toJson()), *context);
        QVERIFY(!context->toJson().contains("meeting_url"_L1));
    }

    // These rows cover three ways a check fails: a server error; a 201, although the completion
    // report counts 201 as sent; and a 200 whose body lacks the participants and the subtask id.
    void aFailedCheckGivesThisMeetingNoContext_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("500") << 500 << contextReply(u"task-B"_s);
        QTest::newRow("201") << 201 << contextReply(u"task-B"_s);
        QTest::newRow("no participants") << 200 << "{\"has_meeting\":true,\"task_id\":\"task-B\"}"_ba;
    }

    void aFailedCheckGivesThisMeetingNoContext()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        MeetingContextManager manager;
        // A first, successful check for task-A gives the manager a kept context. The second,
        // failing check must return nullopt without dropping it.
        m_server.backend().on("GET", contextRoute, FakeBackend::Reply::json(200, contextReply(u"task-A"_s)));
        waitForTask(manager.checkCurrentMeetingContext());
        m_server.backend().on("GET", contextRoute, FakeBackend::Reply::json(status, reply));
        QCOMPARE(waitForTask(manager.checkCurrentMeetingContext()), std::nullopt);
        // The manager keeps the earlier one; the meeting just started does not get it.
        QCOMPARE(manager.currentMeetingContext()->taskId, u"task-A"_s);
        QVERIFY(!manager.isCheckingContext());
    }

    // The rows fix how seconds become whole minutes and how empty inputs are filled in. 59 s sends
    // 0, 3599 s sends 59 and 3600 s sends 60, so minutes are rounded down. An empty participant
    // list is sent as "Unknown". An empty summary string is sent empty, while a missing summary is
    // replaced by the fixed completion text.
    void reportBody_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QStringList>("participants");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QStringList>("sentParticipants");
        QTest::addColumn<QString>("sentSummary");
        QTest::newRow("59 s") << 59.0 << QStringList{u"Anna"_s} << std::optional<QString>(u"Done."_s) << 0
                              << QStringList{u"Anna"_s} << u"Done."_s;
        QTest::newRow("3599 s, nobody named") << 3599.0 << QStringList() << std::optional<QString>(u""_s) << 59
                                              << QStringList{u"Unknown"_s} << QString();
        QTest::newRow("3600 s, no summary")
            << 3600.0 << QStringList{u"Anna"_s, u"Ben"_s} << std::optional<QString>() << 60
            << QStringList{u"Anna"_s, u"Ben"_s} << u"Meeting recording completed. Transcript saved locally."_s;
    }

    void reportBody()
    {
        QFETCH(double, seconds);
        QFETCH(QStringList, participants);
        QFETCH(std::optional<QString>, summary);
        MeetingContextManager manager;
        MeetingContext context;
        context.taskId = u"task-A"_s;
        context.recordingSubtaskId = u"sub-A"_s;
        context.participants = participants;
        // The context is built by hand with only a task, a subtask and participants, so the report
        // relies on nothing the manager checked itself. The completion route answers 200 from
        // init(), hence sent.
        QCOMPARE(waitForTask(manager.onRecordingCompleted(context, u"/meetings/2026-12-12_16-30"_s, seconds, summary,
                                                          QStringList{u"Send notes"_s}, std::nullopt)),
                 MeetingUploadOutcome::sent);

        // init() cleared the earlier requests, so exactly one POST, this report's, is expected.
        const QList<FakeBackend::Request> sent = m_server.backend().requestsTo(completedRoute);
        QCOMPARE(sent.size(), 1);
        // The report must carry the server's token as a bearer token.
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_server.token().toUtf8());
        const QJsonObject body = sent.first().jsonBody();
        QCOMPARE(body.value("task_id"_L1).toString(), u"task-A"_s);
        QCOMPARE(body.value("recording_subtask_id"_L1).toString(), u"sub-A"_s);
        QTEST(body.value("duration_minutes"_L1).toInt(), "minutes");
        QTEST(body.value("participants"_L1).toVariant().toStringList(), "sentParticipants");
        QTEST(body.value("summary"_L1).toString(), "sentSummary");
        QCOMPARE(body.value("action_items"_L1).toArray(), QJsonArray{u"Send notes"_s});
        // key_decisions was passed as nullopt and must still be sent, as an empty array.
        QCOMPARE(body.value("key_decisions"_L1).toArray(), QJsonArray());
        // The folder path given to onRecordingCompleted is sent unchanged as transcript_path.
        QCOMPARE(body.value("transcript_path"_L1).toString(), u"/meetings/2026-12-12_16-30"_s);
    }

    // keptTask names the context the manager should still hold after the report. Both 2xx statuses
    // count as sent and clear the reported meeting's context. A 400 gives failed and a 503 gives
    // retry, and both keep the context. The last row checks task-B first, so a sent report for A
    // must leave B's context in place.
    void aReportClearsOnlyItsOwnContext_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("laterMeetingChecked");
        QTest::addColumn<MeetingUploadOutcome>("outcome");
        QTest::addColumn<QString>("keptTask"); // empty: none kept
        QTest::newRow("200 clears it") << 200 << false << MeetingUploadOutcome::sent << QString();
        QTest::newRow("201 clears it: the backend has it") << 201 << false << MeetingUploadOutcome::sent << QString();
        QTest::newRow("400 keeps it") << 400 << false << MeetingUploadOutcome::failed << u"task-A"_s;
        QTest::newRow("503 keeps it, to try again") << 503 << false << MeetingUploadOutcome::retry << u"task-A"_s;
        QTest::newRow("200 leaves a later meeting's") << 200 << true << MeetingUploadOutcome::sent << u"task-B"_s;
    }

    void aReportClearsOnlyItsOwnContext()
    {
        QFETCH(int, status);
        QFETCH(bool, laterMeetingChecked);
        QFETCH(QString, keptTask);
        MeetingContextManager manager;
        m_server.backend().on("GET", contextRoute, FakeBackend::Reply::json(200, contextReply(u"task-A"_s)));
        // meetingA is copied out before any later check, so the report below is made against A
        // even after B has replaced the manager's current context.
        const MeetingContext meetingA = *waitForTask(manager.checkCurrentMeetingContext());
        if (laterMeetingChecked) {
            m_server.backend().on("GET", contextRoute, FakeBackend::Reply::json(200, contextReply(u"task-B"_s)));
            waitForTask(manager.checkCurrentMeetingContext());
        }
        // Overrides, for this row only, the 200 reply that init() set.
        m_server.backend().on("POST", completedRoute, FakeBackend::Reply::json(status, "{}"));
        LogCapture log;
        QTEST(waitForTask(manager.onRecordingCompleted(meetingA, u"/m"_s, 60, std::nullopt, std::nullopt, std::nullopt)),
              "outcome");
        // Whatever the manager holds, the report goes out with the task of the context passed in.
        QCOMPARE(m_server.backend().requestsTo(completedRoute).first().jsonBody().value("task_id"_L1).toString(),
                 u"task-A"_s);
        if (keptTask.isEmpty())
            QVERIFY(!manager.currentMeetingContext());
        else
            QCOMPARE(manager.currentMeetingContext()->taskId, keptTask);
        // Only statuses of 300 and above, which are the failed and retry rows, must log the API
        // error with the status appended.
        if (status >= 300)
            QCOMPARE(log.count(Logger::Level::Error, Logger::Category::API,
                               u"Failed to send meeting completion: "_s + QString::number(status)),
                     1);
    }

    // The context has a task id but no recording subtask id. The expectations show that this is
    // not enough to report: the outcome is failed and no POST is made.
    void withoutTaskNothingIsReported()
    {
        MeetingContextManager manager;
        MeetingContext context;
        context.hasMeeting = true;
        context.taskId = u"task-A"_s;
        LogCapture log;
        QCOMPARE(waitForTask(manager.onRecordingCompleted(context, u"/m"_s, 60, std::nullopt, std::nullopt, std::nullopt)),
                 MeetingUploadOutcome::failed);
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::API, u"No task context for completed recording"_s), 1);
        QVERIFY(m_server.backend().requestsTo(completedRoute).isEmpty());
    }

    // Meeting A's start got task A; meeting B's check failed. B is never
    // reported, least of all against A's task, which stays kept while A's
    // report was refused.
    void aMeetingIsReportedAgainstItsOwnTaskOnly()
    {
        // A real recorder, with test services rooted in a temporary folder, asks the same backend
        // for the context when a recording starts.
        QTemporaryDir root;
        MeetingRecorder recorder(meetingTestServices(root.path()));
        // Meeting A's report is refused with 400, so its context stays kept in the manager; that
        // is what would let a wrong report against task A show up.
        m_server.backend().on("POST", completedRoute, FakeBackend::Reply::json(400, "{}"));

        m_server.backend().on("GET", contextRoute, FakeBackend::Reply::json(200, contextReply(u"task-A"_s)));
        QVERIFY(waitForTask(recorder.startRecording(u"Zoom Meeting"_s)));
        const QString folderA = recorder.currentMeeting()->folderPath;
        QCOMPARE(recorder.currentMeeting()->context->taskId, u"task-A"_s);
        waitForTask(recorder.stopRecording());
        // whenSavingsDone waits for meeting A's saving and report to finish, so the kept context
        // checked next is the state after the refused report.
        waitForTask(recorder.whenSavingsDone());
        QCOMPARE(recorder.contextManager().currentMeetingContext()->taskId, u"task-A"_s);

        // Meeting B's check fails with 503, so B starts with no context even though A's is still
        // kept.
        m_server.backend().on("GET", contextRoute, FakeBackend::Reply::json(503, "{}"));
        QVERIFY(waitForTask(recorder.startRecording(u"Zoom Meeting"_s)));
        const QString folderB = recorder.currentMeeting()->folderPath;
        QVERIFY(folderB != folderA);
        QVERIFY(!recorder.currentMeeting()->context);
        const QJsonObject initialB =
            QJsonDocument::fromJson(TestFiles::readFile(QDir(folderB).filePath(u"metadata.json"_s))).object();
        QVERIFY(!initialB.contains("task_id"_L1));
        // From here the backend would accept a report, so any report made for B would succeed and
        // be recorded.
        m_server.backend().on("POST", completedRoute, FakeBackend::Reply::json(200, "{}"));
        waitForTask(recorder.stopRecording());
        waitForTask(recorder.whenSavingsDone());

        // Requests are cleared only in init(), so this one request is meeting A's refused report;
        // B added none.
        const QList<FakeBackend::Request> reports = m_server.backend().requestsTo(completedRoute);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().jsonBody().value("task_id"_L1).toString(), u"task-A"_s);
        const QJsonObject metadataB =
            QJsonDocument::fromJson(TestFiles::readFile(QDir(folderB).filePath(u"metadata.json"_s))).object();
        QVERIFY(!metadataB.contains("task_id"_L1));
        const QJsonObject metadataA =
            QJsonDocument::fromJson(TestFiles::readFile(QDir(folderA).filePath(u"metadata.json"_s))).object();
        // A's folder still records the task its own start was given.
        QCOMPARE(metadataA.value("task_id"_L1).toString(), u"task-A"_s);
    }

private:
    // Shared by every test in the case and started once in initTestCase.
    BackendTestServer m_server;
};

QTEST_MAIN(MeetingContextManagerTests)
#include "MeetingContextManagerTests.moc"
