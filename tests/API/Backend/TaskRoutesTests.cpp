/*
 * Exercises TaskRoutes' updateTaskProject, fetchTasks and toggleTaskStatus against a
 * BackendTestServer. Each test tells its FakeBackend which reply to give for a method and path.
 * The backend records every request it gets. A test runs a route and waits on it, with waitForTask
 * when a value is expected or settleTask when success or error must be inspected. It then checks
 * the decoded result, the requests sent and the log lines a LogCapture saw. The server starts once
 * for the whole class, and recorded requests are cleared before every test. The last tests decode
 * and encode the reply records directly.
 */
#include "API/Backend/TaskRoutes.h"
#include "API/Backend/BackendTaskResponse.h"
#include "API/Backend/BackendTasksResponse.h"
#include "API/Backend/TaskToggleResponse.h"
#include "API/Backend/TaskUpdateResponse.h"
#include "KestrinShared/Errors/DomainError.h"

#include "BackendTestServer.h"
#include "JsonFixtures.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

} // namespace

class TaskRoutesTests : public QObject
{
    Q_OBJECT

private:
    BackendTestServer m_server;
    // m_server is declared first, so it is constructed before this reference binds to its backend;
    // swapping the two declarations would bind to an object not yet built.
    FakeBackend &m_backend = m_server.backend();

private Q_SLOTS:
    void initTestCase()
    {
        // If the server cannot start, the whole class fails here, since every test needs it.
        QVERIFY(m_server.start());
    }

    // Without this clear, request counts in a test would include requests sent by earlier tests.
    void init() { m_backend.clearRequests(); }

    // --- updateTaskProject ------------------------------------------------

    void updateTaskProjectReturnsTheReplyAsItCame_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<std::optional<QString>>("message");

        QTest::newRow("accepted") << QByteArray(R"({"success":true,"message":"moved"})") << true
                                  << std::optional<QString>(u"moved"_s);
        // A refusal is still a reply, not an error; the caller decides.
        QTest::newRow("refused, no message") << QByteArray(R"({"success":false})") << false
                                             << std::optional<QString>();
        // A null message decodes as an absent one, the same as leaving the key out.
        QTest::newRow("null message") << QByteArray(R"({"success":true,"message":null})") << true
                                      << std::optional<QString>();
    }

    void updateTaskProjectReturnsTheReplyAsItCame()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(std::optional<QString>, message);
        m_backend.on("POST", u"/update_task"_s, FakeBackend::Reply::json(200, reply));

        LogCapture capture;
        // waitForTask yields the decoded TaskUpdateResponse, so a reply with success false still
        // arrives here as a value.
        const TaskUpdateResponse response =
            waitForTask(TaskRoutes::updateTaskProject(u"Task-1"_s, u"proj/2"_s));

        QCOMPARE(response.success(), success);
        QCOMPARE(response.message(), message);
        const auto sent = m_backend.requestsTo(u"/update_task"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // Both ids travel as JSON strings exactly as given.
        const QJsonObject expectedBody{{u"task_id"_s, u"Task-1"_s}, {u"project_id"_s, u"proj/2"_s}};
        // The parsed body is compared, so key order and spacing in the sent text do not matter.
        QCOMPARE(sent.first().jsonBody(), expectedBody);
        // Each line must appear exactly once, with the ids as given, capitals and slash unchanged.
        QCOMPARE(capture.count(Level::Info, Category::Task, u"Updating task Task-1 project to: proj/2"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::Task, u"Successfully updated task project for Task-1 to proj/2"_s),
                 1);
    }

    void updateTaskProjectFailsWithTheCoreError()
    {
        // Without "success" the reply does not decode.
        m_backend.on("POST", u"/update_task"_s, FakeBackend::Reply::json(200, R"({"message":"moved"})"));
        LogCapture capture;
        // settleTask is used here because this call is expected to end in an error, not a value.
        const auto outcome = settleTask(TaskRoutes::updateTaskProject(u"t-1"_s, u"p-1"_s));

        // The failure is the core BackendError, not a TaskRoutes DomainError, and no success line
        // is logged.
        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::DecodingFailed);
        QVERIFY(capture.linesContaining(u"Successfully updated task project"_s).isEmpty());
    }

    // --- fetchTasks -------------------------------------------------------

    void fetchTasksRequestsTheLowerCasedIdAsOneSegment_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QString>("loggedId");

        // Each row gives the id passed in, the only path the fake answers, and the id as logged;
        // for example "John Doe" is lower-cased to "john doe", whose blank then becomes %20.
        QTest::newRow("plain") << u"user-1"_s << u"/tasks/user/user-1/memberships"_s << u"user-1"_s;
        QTest::newRow("capitals") << u"ABC-Def-12"_s << u"/tasks/user/abc-def-12/memberships"_s << u"abc-def-12"_s;
        QTest::newRow("blank") << u"John Doe"_s << u"/tasks/user/john%20doe/memberships"_s << u"john doe"_s;
        // Ä is lower-cased to ä first and then percent-encoded as its UTF-8 bytes C3 A4.
        QTest::newRow("non-ASCII") << u"\u00C4rger"_s << u"/tasks/user/%C3%A4rger/memberships"_s << u"\u00E4rger"_s;
        // A slash or question mark cannot leave the id's segment or start a query.
        QTest::newRow("slash, query, fragment") << u"a/B?x=1#f"_s << u"/tasks/user/a%2Fb%3Fx%3D1%23f/memberships"_s
                                                << u"a/b?x=1#f"_s;
    }

    void fetchTasksRequestsTheLowerCasedIdAsOneSegment()
    {
        QFETCH(QString, userId);
        QFETCH(QString, expectedPath);
        QFETCH(QString, loggedId);
        // Only the expected path gets this reply, so an id encoded any other way would not receive
        // it.
        m_backend.on("GET", expectedPath, FakeBackend::Reply::json(200, R"({"tasks":[]})"));

        LogCapture capture;
        const auto outcome = settleTask(TaskRoutes::fetchTasks(userId));

        // On failure, the route's error description is printed with the failed check.
        QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
        QVERIFY(outcome.value->tasks().isEmpty());
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        QCOMPARE(sent.first().path, expectedPath);
        // An empty query shows that a ? in the id was encoded and did not start a query.
        QVERIFY(sent.first().query.isEmpty());
        // The log shows the id before encoding.
        QCOMPARE(capture.count(Level::Debug, Category::Task, u"Fetching tasks for user: "_s + loggedId), 1);
        QCOMPARE(capture.count(Level::Info, Category::Task, u"Fetched 0 tasks for user: "_s + loggedId), 1);
    }

    void fetchTasksDecodesEveryTask()
    {
        // The second task fills every optional field, subtasks included, while the first has only
        // the basic ones.
        const QByteArray body = R"({"tasks":[
            {"task_id":"t-1","user_id":"u-1","title":"Write","status":"in_progress"},
            {"task_id":"t-2","user_id":"u-1","status":"completed","project_id":"p-1","description":"d",
             "created_at":"2024-03-02T09:00:00Z","category":"work","chat_id":"9","scheduled_time":"2024-03-03T09:00:00Z",
             "source":"manual","is_generating_subtasks":true,
             "subtasks":[{"subtask_id":"s-1","title":"Step","status":"completed","order":1}]}]})";
        m_backend.on("GET", u"/tasks/user/u-1/memberships"_s, FakeBackend::Reply::json(200, body));

        LogCapture capture;
        const BackendTasksResponse response = waitForTask(TaskRoutes::fetchTasks(u"u-1"_s));

        // Decoded on a worker, the same as decoding here.
        const QJsonArray sent = QJsonDocument::fromJson(body).object().value(u"tasks"_s).toArray();
        // Each decoded task must encode to the same JSON as that array element decoded directly
        // with TaskItem::fromJson, so the route's decoding matches the plain one field by field.
        QCOMPARE(response.tasks().size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i)
            QCOMPARE(response.tasks().at(i).toJson(), TaskItem::fromJson(sent.at(i)).toJson());
        QCOMPARE(response.tasks().at(0).taskId(), u"t-1"_s);
        QCOMPARE(response.tasks().at(0).title(), u"Write"_s);
        QCOMPARE(response.tasks().at(0).status(), TaskItem::TaskStatus::inProgress);
        QCOMPARE(response.tasks().at(1).projectId(), u"p-1"_s);
        QCOMPARE(capture.count(Level::Info, Category::Task, u"Fetched 2 tasks for user: u-1"_s), 1);
    }

    void fetchTasksFailsAsAWhole_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<BackendError::Kind>("kind");

        // A single bad status in the second task fails the whole reply; the good first task is not
        // returned on its own.
        QTest::newRow("one task with an unknown status")
            << FakeBackend::Reply::json(200, R"({"tasks":[
                   {"task_id":"t-1","user_id":"u-1","status":"completed"},
                   {"task_id":"t-2","user_id":"u-1","status":"done"}]})")
            << BackendError::Kind::DecodingFailed;
        QTest::newRow("no tasks key") << FakeBackend::Reply::json(200, "{}") << BackendError::Kind::DecodingFailed;
        QTest::newRow("HTTP 404") << FakeBackend::Reply::json(404, "{}") << BackendError::Kind::HttpError;
    }

    void fetchTasksFailsAsAWhole()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(BackendError::Kind, kind);
        m_backend.on("GET", u"/tasks/user/u-1/memberships"_s, reply);

        LogCapture capture;
        const auto outcome = settleTask(TaskRoutes::fetchTasks(u"u-1"_s));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        // No "Fetched" line is logged on any of these failures.
        QVERIFY(capture.linesContaining(u"Fetched "_s).isEmpty());
    }

    // The task list may be far bigger than any other reply: 50,000 wordy
    // tasks load, past the limit of the ordinary calls.
    void fetchTasksTakesALongList()
    {
        const int count = 50'000;
        // Each task is roughly 780 bytes, mostly the 660-byte description plus its keys and id, so
        // 50,000 tasks come to nearly 39 MB.
        QByteArray body = "{\"tasks\":[";
        const QByteArray rest = "\",\"user_id\":\"u-1\",\"title\":\"Prepare the quarterly report\","
                                "\"status\":\"not_started\",\"description\":\"" + QByteArray(660, 'd') + "\"}";
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                body += ',';
            body += "{\"task_id\":\"task-" + QByteArray::number(i) + rest;
        }
        body += "]}";
        // The guard keeps the test meaningful: a body under the ordinary reply limit would prove
        // nothing about the larger allowance for this route.
        QVERIFY(body.size() > RequestPolicy::kReplyLimitBytes);
        m_backend.on("GET", u"/tasks/user/u-1/memberships"_s, FakeBackend::Reply::json(200, body));

        const auto outcome = settleTask(TaskRoutes::fetchTasks(u"u-1"_s));
        QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
        QCOMPARE(outcome.value->tasks().size(), count);
        // The last id shows the list was read to its end rather than cut short.
        QCOMPARE(outcome.value->tasks().last().taskId(), u"task-49999"_s);
    }

    // --- toggleTaskStatus ---------------------------------------------------

    void toggleReturnsTheStatusTheBackendChose_data()
    {
        QTest::addColumn<QString>("newStatus");
        QTest::addColumn<TaskItem::TaskStatus>("expected");

        // Each of the four status strings the backend may send maps to its own TaskStatus value.
        QTest::newRow("not started") << u"not_started"_s << TaskItem::TaskStatus::notStarted;
        QTest::newRow("in progress") << u"in_progress"_s << TaskItem::TaskStatus::inProgress;
        QTest::newRow("completed") << u"completed"_s << TaskItem::TaskStatus::completed;
        QTest::newRow("cancelled") << u"cancelled"_s << TaskItem::TaskStatus::cancelled;
    }

    void toggleReturnsTheStatusTheBackendChose()
    {
        QFETCH(QString, newStatus);
        QFETCH(TaskItem::TaskStatus, expected);
        m_backend.on("POST", u"/tasks/t-1/toggle"_s,
                     FakeBackend::Reply::json(200, R"({"success":true,"message":"ok","new_status":")"
                                                       + newStatus.toUtf8() + R"("})"));

        LogCapture capture;
        // The route yields only the new status, not the whole toggle reply.
        QCOMPARE(waitForTask(TaskRoutes::toggleTaskStatus(u"t-1"_s)), expected);

        const auto sent = m_backend.requestsTo(u"/tasks/t-1/toggle"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // No target status is named: the backend decides.
        QCOMPARE(sent.first().body, QByteArray("{}"));
        QCOMPARE(capture.count(Level::Info, Category::Task, u"Toggling task t-1 status"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::Task, u"Successfully toggled task t-1 to status: "_s + newStatus),
                 1);
    }

    void toggleRefusalFailsWithTheTaskRoutesError_data()
    {
        QTest::addColumn<QByteArray>("reply");

        // With success false the route fails, even though new_status names a known status.
        QTest::newRow("success false, known status")
            << QByteArray(R"({"success":false,"message":"Task is locked","new_status":"completed"})");
        // The status must match exactly, letter case included.
        QTest::newRow("status in capitals")
            << QByteArray(R"({"success":true,"message":"Task is locked","new_status":"COMPLETED"})");
        // An unknown status also becomes the TaskRoutes error, with the backend's message, even
        // though success is true.
        QTest::newRow("unknown status")
            << QByteArray(R"({"success":true,"message":"Task is locked","new_status":"archived"})");
    }

    void toggleRefusalFailsWithTheTaskRoutesError()
    {
        QFETCH(QByteArray, reply);
        m_backend.on("POST", u"/tasks/t-1/toggle"_s, FakeBackend::Reply::json(200, reply));

        LogCapture capture;
        const auto outcome = settleTask(TaskRoutes::toggleTaskStatus(u"t-1"_s));

        const DomainError *error = outcome.errorAs<DomainError>();
        QVERIFY(error);
        // Every refusal becomes a DomainError with domain "TaskRoutes", code 0 and the backend's
        // message as its description, and it is logged once at error level.
        QCOMPARE(error->domain(), u"TaskRoutes"_s);
        QCOMPARE(error->code(), 0);
        QCOMPARE(error->description(), u"Task is locked"_s);
        QCOMPARE(capture.count(Level::Error, Category::Task, u"Failed to toggle task status: Task is locked"_s), 1);
        QVERIFY(capture.linesContaining(u"Successfully toggled"_s).isEmpty());
    }

    void toggleCoreFailuresPassThroughUnchanged_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<BackendError::Kind>("kind");

        // A refusal without "message" is the core's decoding failure, not the TaskRoutes error.
        QTest::newRow("refusal without message")
            << FakeBackend::Reply::json(200, R"({"success":false,"new_status":"completed"})")
            << BackendError::Kind::DecodingFailed;
        // Without new_status the reply does not decode, even when success is true.
        QTest::newRow("no new_status")
            << FakeBackend::Reply::json(200, R"({"success":true,"message":"ok"})") << BackendError::Kind::DecodingFailed;
        // An HTTP failure also passes through as the core error, not as a TaskRoutes one.
        QTest::newRow("HTTP 500") << FakeBackend::Reply::json(500, "{}") << BackendError::Kind::HttpError;
    }

    void toggleCoreFailuresPassThroughUnchanged()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(BackendError::Kind, kind);
        m_backend.on("POST", u"/tasks/t-1/toggle"_s, reply);

        LogCapture capture;
        const auto outcome = settleTask(TaskRoutes::toggleTaskStatus(u"t-1"_s));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        // Neither the refusal line nor the success line is logged when the core fails.
        QVERIFY(capture.linesContaining(u"Failed to toggle task status"_s).isEmpty());
        QVERIFY(capture.linesContaining(u"Successfully toggled"_s).isEmpty());
    }

    // A toggle is not safe to repeat: whatever the failure, exactly one
    // request goes out, and the error reaches the caller.
    void toggleIsSentOnce_data()
    {
        QTest::addColumn<QList<FakeBackend::Reply>>("replies");
        QTest::addColumn<int>("status");
        const FakeBackend::Reply done =
            FakeBackend::Reply::json(200, R"({"success":true,"message":"ok","new_status":"completed"})");
        // The failing reply comes first and a successful one second; each row also carries the
        // status code the error must report.
        QTest::newRow("503") << QList<FakeBackend::Reply>{FakeBackend::Reply::json(503, "{}"), done} << 503;
        QTest::newRow("504") << QList<FakeBackend::Reply>{FakeBackend::Reply::json(504, "{}"), done} << 504;
    }

    void toggleIsSentOnce()
    {
        QFETCH(QList<FakeBackend::Reply>, replies);
        QFETCH(int, status);
        // onSequence answers successive requests to this path with successive replies from the
        // list.
        m_backend.onSequence("POST", u"/tasks/t-1/toggle"_s, replies);

        LogCapture capture;
        const auto outcome = settleTask(TaskRoutes::toggleTaskStatus(u"t-1"_s));

        // A retry would have met the second reply and succeeded.
        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::HttpError);
        QCOMPARE(error->statusCode(), status);
        // One recorded request and no "Retrying request" line show the route made no second
        // attempt.
        QCOMPARE(m_backend.requestsTo(u"/tasks/t-1/toggle"_s).size(), 1);
        QVERIFY(capture.linesContaining(u"Retrying request"_s).isEmpty());
    }

    void toggleKeepsTheTaskIdInOneSegment()
    {
        // The fake answers only the encoded path: the slash and question mark in "a/b?c" become
        // %2F and %3F, so the id stays one segment.
        m_backend.on("POST", u"/tasks/a%2Fb%3Fc/toggle"_s,
                     FakeBackend::Reply::json(200, R"({"success":true,"message":"ok","new_status":"completed"})"));

        LogCapture capture;
        QCOMPARE(waitForTask(TaskRoutes::toggleTaskStatus(u"a/b?c"_s)), TaskItem::TaskStatus::completed);

        QCOMPARE(m_backend.requestsTo(u"/tasks/a%2Fb%3Fc/toggle"_s).size(), 1);
        // The log shows the task id before encoding.
        QCOMPARE(capture.count(Level::Info, Category::Task, u"Toggling task a/b?c status"_s), 1);
    }

    // --- Reply records ------------------------------------------------------

    void createTaskReplyDecodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<QString>>("chatId");

        QTest::newRow("with chat") << QByteArray(R"({"task_id":"t-9","chat_id":"c-1"})") << true
                                   << std::optional<QString>(u"c-1"_s);
        QTest::newRow("without chat") << QByteArray(R"({"task_id":"t-9"})") << true << std::optional<QString>();
        QTest::newRow("null chat") << QByteArray(R"({"task_id":"t-9","chat_id":null})") << true
                                   << std::optional<QString>();
        // task_id is required and must be a string; a missing or numeric one makes the reply fail
        // to decode.
        QTest::newRow("without task id") << QByteArray(R"({"chat_id":"c-1"})") << false << std::optional<QString>();
        QTest::newRow("numeric task id") << QByteArray(R"({"task_id":9})") << false << std::optional<QString>();
    }

    void createTaskReplyDecodes()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(std::optional<QString>, chatId);

        if (!decodes) {
            // For rows that must fail, only the failure is checked and the round-trip checks below
            // are skipped.
            QVERIFY(decodingFailure<BackendTaskResponse>(json));
            return;
        }
        const BackendTaskResponse response = BackendTaskResponse::fromJson(parseFixture(json));
        QCOMPARE(response.taskId(), u"t-9"_s);
        QCOMPARE(response.chatId(), chatId);
        // Encoding writes an absent chat id not at all, never as null.
        QCOMPARE(BackendTaskResponse::fromJson(response.toJson()).chatId(), chatId);
        // chat_id appears in the encoded object exactly when the decoded reply has one, so a null
        // chat id comes back as an absent key.
        QCOMPARE(response.toJson().contains(u"chat_id"_s), chatId.has_value());
    }

    void taskRepliesEncodeTheirKeys()
    {
        // An absent message is left out of the encoded object, not written as null.
        QCOMPARE(TaskUpdateResponse(false, std::nullopt).toJson(), QJsonObject({{u"success"_s, false}}));
        QCOMPARE(TaskToggleResponse(true, u"ok"_s, u"completed"_s).toJson(),
                 QJsonObject({{u"success"_s, true}, {u"message"_s, u"ok"_s}, {u"new_status"_s, u"completed"_s}}));
        const QJsonObject tasks =
            BackendTasksResponse({TaskItem::fromJson(parseFixture(R"({"task_id":"t-1","user_id":"u-1"})"))}).toJson();
        // Encoding the task list writes only the "tasks" key, and decoding that object recovers
        // the task.
        QCOMPARE(sortedKeys(tasks), QStringList{u"tasks"_s});
        QCOMPARE(BackendTasksResponse::fromJson(tasks).tasks().first().taskId(), u"t-1"_s);
    }
};

QTEST_GUILESS_MAIN(TaskRoutesTests)
#include "TaskRoutesTests.moc"
