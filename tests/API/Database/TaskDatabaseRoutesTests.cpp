/*
 * Tests the task routes of SupabaseService against a local fake backend: the chat link, rename and
 * delete calls, plus the task list fetch. Each test case signs in afresh, queues canned replies on
 * the FakeBackend, runs one route through runRoute or waitForTask, and then checks the recorded
 * requests, the outcome and the captured log lines. The data-driven cases check the method, path,
 * headers and body; exact status handling; refusal without a token; the configured base URL; task
 * id encoding; and transport failures. The backend and the signed-in server state are shared
 * across all cases, so each case restores any fallback reply it changes.
 */
#include "AccountServiceFixture.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "WaitForTask.h"

#include "API/Database/SupabaseService.h"
#include "KestrinShared/API/NetworkError.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Models/TaskItem.h"
#include "Platform/Network/TransportError.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// Selects which of the three direct task routes a data row drives; it is registered as a metatype
// below so it can be a QTest column.
enum class Route { ChatLink, Rename, Delete };

// Runs one of the three direct routes; the chat link's Boolean comes back as
// the value, the others give true when they did not throw.
TaskOutcome<bool> runRoute(SupabaseService &service, Route route, const QString &taskId)
{
    // Rename and delete return no value, so each is wrapped in a coroutine that yields true once
    // the awaited call returns; a thrown error skips the co_return and is carried by the outcome
    // instead.
    switch (route) {
    case Route::ChatLink:
        return settleTask(service.updateTaskChatId(taskId, u"chat-9"_s));
    case Route::Rename:
        return settleTask([](SupabaseService &s, QString id) -> QCoro::Task<bool> {
            co_await s.updateTaskTitle(id, u"New title"_s);
            co_return true;
        }(service, taskId));
    case Route::Delete:
        return settleTask([](SupabaseService &s, QString id) -> QCoro::Task<bool> {
            co_await s.deleteTask(id);
            co_return true;
        }(service, taskId));
    }
    // Reached only for a Route value outside the three enumerators, and it gives an outcome with
    // neither value nor error.
    return {};
}

// Pairs the HTTP method with the path on the fake backend where a route's reply is queued.
struct Endpoint
{
    QByteArray method;
    QString path;
};

// The paths contain the fixed id t-1, so a caller must run the route with that id for the queued
// reply to match. Rename lives under /tasks while the other two live under /api/tasks.
Endpoint endpointOf(Route route)
{
    switch (route) {
    case Route::ChatLink: return {"PATCH", u"/api/tasks/t-1/chat"_s};
    case Route::Rename: return {"PATCH", u"/tasks/t-1/name"_s};
    case Route::Delete: return {"DELETE", u"/api/tasks/t-1"_s};
    }
    return {};
}

// Five tasks in deliberately shuffled order: one has no title and no date, one is cancelled, and
// two share a creation time. This lets the fetch test check filtering, ordering and tie-breaking
// in one reply.
QByteArray taskList()
{
    return R"({"tasks":[
        {"task_id":"march-2","user_id":"user-1","title":"Second","created_at":"2024-03-02T09:00:00Z","status":"in_progress"},
        {"task_id":"undated","user_id":"user-1"},
        {"task_id":"march-3","user_id":"user-1","title":"Third","created_at":"2024-03-03T09:00:00Z"},
        {"task_id":"gone","user_id":"user-1","created_at":"2024-03-04T09:00:00Z","status":"cancelled"},
        {"task_id":"march-2-later-sent","user_id":"user-1","created_at":"2024-03-02T09:00:00Z","status":"completed"}]})";
}

} // namespace

Q_DECLARE_METATYPE(Route)

class TaskDatabaseRoutesTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    // Binds to the fixture's backend; this is valid because m_fixture is declared first and so is
    // constructed before the reference.
    FakeBackend &m_backend = m_fixture.backend();

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    // Runs before every test function, so a signOut or recorded request left by one case never
    // leaks into the next.
    void init()
    {
        m_backend.clearRequests();
        m_fixture.server().signIn();
    }

    // One row per route, giving the exact request the service must send. An empty body object
    // means no body bytes at all, not "{}".
    void directRoutesSendOneAuthorisedRequest_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("successLine");

        QTest::newRow("chat link") << Route::ChatLink << QByteArray("PATCH") << u"/api/tasks/t-1/chat"_s
                                   << QJsonObject{{u"chat_id"_s, u"chat-9"_s}}
                                   << u"Task task chat_id updated (ID: t-1): chat_id=chat-9"_s;
        QTest::newRow("rename") << Route::Rename << QByteArray("PATCH") << u"/tasks/t-1/name"_s
                                << QJsonObject{{u"title"_s, u"New title"_s}}
                                << u"Successfully updated task title for t-1"_s;
        QTest::newRow("delete") << Route::Delete << QByteArray("DELETE") << u"/api/tasks/t-1"_s << QJsonObject()
                                << u"Successfully deleted task t-1 from database"_s;
    }

    void directRoutesSendOneAuthorisedRequest()
    {
        QFETCH(Route, route);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, successLine);
        // The reply body is never read, so one that is no JSON does no harm.
        m_backend.on(method, path, FakeBackend::Reply::text(200, "not json"));

        LogCapture capture;
        const TaskOutcome<bool> outcome = runRoute(m_fixture.service(), route, u"t-1"_s);

        // QVERIFY2 checks that a value exists before it is dereferenced on the next line; on
        // failure it prints the error the outcome carries.
        QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
        QVERIFY(*outcome.value);
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, method);
        QCOMPARE(sent.first().path, path);
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());
        // The JSON content type is expected even for DELETE, which sends no body.
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        if (body.isEmpty())
            QVERIFY(sent.first().body.isEmpty());
        else
            QCOMPARE(sent.first().jsonBody(), body);
        // Exactly one matching info line; a doubled log call would fail the count.
        QCOMPARE(capture.count(Level::Info, Category::Task, successLine), 1);
    }

    // Each route accepts only particular statuses rather than any 2xx. Delete passes with 204 here
    // and with 200 in the test above, but fails with 205. Rename fails with 204 although it passes
    // with 200.
    void statusesAreJudgedExactly_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("failureLine");

        // The chat link reports a refusal as false, the others throw it.
        QTest::newRow("chat link 201") << Route::ChatLink << 201 << false
                                       << u"Failed to update chat_id for task t-1: HTTP 201"_s;
        QTest::newRow("rename 204") << Route::Rename << 204 << false
                                    << u"Failed to update task title for t-1: HTTP 204"_s;
        QTest::newRow("rename 404") << Route::Rename << 404 << false
                                    << u"Failed to update task title for t-1: HTTP 404"_s;
        QTest::newRow("delete 204") << Route::Delete << 204 << true << QString();
        QTest::newRow("delete 205") << Route::Delete << 205 << false << u"Failed to delete task t-1: HTTP 205"_s;
        QTest::newRow("delete 500") << Route::Delete << 500 << false << u"Failed to delete task t-1: HTTP 500"_s;
    }

    // The reply is queued at the route's own endpoint with an empty JSON object, so only the
    // status decides the outcome.
    void statusesAreJudgedExactly()
    {
        QFETCH(Route, route);
        QFETCH(int, status);
        QFETCH(bool, succeeds);
        QFETCH(QString, failureLine);
        const Endpoint endpoint = endpointOf(route);
        m_backend.on(endpoint.method, endpoint.path, FakeBackend::Reply::json(status, "{}"));

        LogCapture capture;
        const TaskOutcome<bool> outcome = runRoute(m_fixture.service(), route, u"t-1"_s);

        if (succeeds) {
            QVERIFY2(outcome.value && *outcome.value, qPrintable(outcome.errorDescription()));
            return;
        }
        // Every failing row logs exactly one error line naming the route, the task id and the
        // status.
        QCOMPARE(capture.count(Level::Error, Category::Task, failureLine), 1);
        if (route == Route::ChatLink) {
            QCOMPARE(outcome.value, std::optional<bool>(false));
            return;
        }
        // Rename and delete throw, and the error keeps the HTTP kind and the received status code,
        // for example 404 for the rename 404 row.
        const NetworkError *error = outcome.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), NetworkError::Kind::HttpError);
        QCOMPARE(error->statusCode(), status);
    }

    // Each route logs its own distinct line when no token is available, but all three throw the
    // same error.
    void withoutTokenNothingIsSent_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("line");

        QTest::newRow("chat link") << Route::ChatLink << u"No auth token available for updating task chat_id"_s;
        QTest::newRow("rename") << Route::Rename << u"No auth token available for updating task title"_s;
        QTest::newRow("delete") << Route::Delete << u"No auth token available for deleting task"_s;
    }

    void withoutTokenNothingIsSent()
    {
        QFETCH(Route, route);
        QFETCH(QString, line);
        // Signing out removes the token that the service reads; init signs in again before the
        // next case.
        m_fixture.server().signOut();

        LogCapture capture;
        const TaskOutcome<bool> outcome = runRoute(m_fixture.service(), route, u"t-1"_s);

        const DomainError *error = outcome.errorAs<DomainError>();
        QVERIFY(error);
        QCOMPARE(error->domain(), u"SupabaseService"_s);
        // The missing-token error carries code 0 under the SupabaseService domain, unlike the HTTP
        // status codes used elsewhere.
        QCOMPARE(error->code(), 0);
        QCOMPARE(error->description(), u"Missing auth token"_s);
        QCOMPARE(capture.count(Level::Error, Category::Task, line), 1);
        // The check happens before any request is sent, so the backend records none.
        QCOMPARE(m_backend.requestCount(), 0);
    }

    void baseUrlIsUsedAsConfigured_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expectedPath");

        // The base is not trimmed or cut: a path of its own stays in front.
        QTest::newRow("chat link") << Route::ChatLink << u"/v1"_s << u"/v1/api/tasks/t-1/chat"_s;
        QTest::newRow("rename") << Route::Rename << u"/v1"_s << u"/v1/tasks/t-1/name"_s;
    }

    void baseUrlIsUsedAsConfigured()
    {
        QFETCH(Route, route);
        QFETCH(QString, suffix);
        QFETCH(QString, expectedPath);
        // ScopedEnv sets the base URL only for this scope. The suffix adds a path to the fake
        // server's own address.
        ScopedEnv env("BACKEND_BASE_URL", (m_fixture.server().baseUrl() + suffix).toUtf8());
        // A fallback answers any path with 200, so a wrongly built path still gets a reply and
        // shows up in the recorded request rather than hanging.
        m_backend.setFallback(FakeBackend::Reply::json(200, "{}"));

        const TaskOutcome<bool> outcome = runRoute(m_fixture.service(), route, u"t-1"_s);
        // Restored before any check, because a failing QVERIFY returns early and would otherwise
        // leave the 200 fallback in place for later cases.
        m_backend.setFallback(FakeBackend::Reply::json(404, "{}"));

        QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
        QCOMPARE(m_backend.requestCount(), 1);
        QCOMPARE(m_backend.requests().first().path, expectedPath);
    }

    // The id is percent-encoded so that its slash and question mark cannot add a segment or start
    // a query. An id of ".." or an empty id is refused outright; an empty expectedPath marks those
    // rows.
    void taskIdStaysInItsOwnSegment_data()
    {
        QTest::addColumn<QString>("taskId");
        QTest::addColumn<QString>("expectedPath");

        QTest::newRow("slash and query") << u"a/b?c"_s << u"/api/tasks/a%2Fb%3Fc/chat"_s;
        QTest::newRow("parent segment") << u".."_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void taskIdStaysInItsOwnSegment()
    {
        QFETCH(QString, taskId);
        QFETCH(QString, expectedPath);
        m_backend.setFallback(FakeBackend::Reply::json(200, "{}"));

        const TaskOutcome<bool> outcome = runRoute(m_fixture.service(), Route::ChatLink, taskId);
        m_backend.setFallback(FakeBackend::Reply::json(404, "{}"));

        if (expectedPath.isEmpty()) {
            // Refused ids fail with an InvalidURL network error before anything is sent.
            const NetworkError *error = outcome.errorAs<NetworkError>();
            QVERIFY(error);
            QCOMPARE(error->kind(), NetworkError::Kind::InvalidURL);
            QCOMPARE(m_backend.requestCount(), 0);
            return;
        }
        QCOMPARE(outcome.value, std::optional<bool>(true));
        QCOMPARE(m_backend.requests().first().path, expectedPath);
    }

    void transportErrorIsThrownUnchanged()
    {
        // The padding gives the reply a body long enough to be cut off part way when closeMidReply
        // is set.
        FakeBackend::Reply broken = FakeBackend::Reply::json(200, R"({"padding":"0123456789"})");
        broken.closeMidReply = true;
        m_backend.on("DELETE", u"/api/tasks/t-1"_s, broken);

        LogCapture capture;
        const TaskOutcome<bool> outcome = runRoute(m_fixture.service(), Route::Delete, u"t-1"_s);

        QVERIFY(outcome.errorAs<TransportError>());
        // A transport failure reaches the caller as it is, and the HTTP failure line for delete is
        // not logged for it.
        QVERIFY(capture.linesContaining(u"Failed to delete task"_s).isEmpty());
    }

    // Expected order from taskList: march-3 is newest, then the two tasks dated March 2 in the
    // order sent, then the undated task last; the cancelled task is dropped.
    void fetchTasksDropsCancelledAndPutsNewestFirst()
    {
        m_backend.on("GET", u"/tasks/user/user-1/memberships"_s, FakeBackend::Reply::json(200, taskList()));

        LogCapture capture;
        const QList<TaskItem> tasks = waitForTask(m_fixture.service().fetchTasks());

        QStringList ids;
        for (const TaskItem &task : tasks)
            ids.append(task.taskId());
        // Equal creation texts keep the order the backend sent them in.
        QCOMPARE(ids, (QStringList{u"march-3"_s, u"march-2"_s, u"march-2-later-sent"_s, u"undated"_s}));
        // One summary line at info, whatever the length of the list; each task only at debug.
        QCOMPARE(capture.messages(Level::Info, Category::Task).mid(1),
                 QStringList{u"Listing 4 of 5 tasks from backend (cancelled ones left out)"_s});
        // Filtering on "]: " keeps only the per-task debug lines. Titles appear there only as
        // lengths, for example Third gives 5 chars, and a missing date prints as unknown.
        QCOMPARE(capture.messages(Level::Debug, Category::Task).filter(u"]: "_s),
                 (QStringList{u"  [0]: march-3 (title: 5 chars, created: 2024-03-03T09:00:00Z)"_s,
                              u"  [1]: march-2 (title: 6 chars, created: 2024-03-02T09:00:00Z)"_s,
                              u"  [2]: march-2-later-sent (title: 0 chars, created: 2024-03-02T09:00:00Z)"_s,
                              u"  [3]: undated (title: 0 chars, created: unknown)"_s}));
        // The titles themselves only at debug.
        QCOMPARE(capture.messages(Level::Debug, Category::Task).filter(u"] title: "_s),
                 (QStringList{u"  [0] title: Third"_s, u"  [1] title: Second"_s, u"  [2] title: (untitled)"_s,
                              u"  [3] title: (untitled)"_s}));
    }

    // A service restored from an empty vault has no current user, so the fetch returns early with
    // an empty list.
    void fetchTasksWithoutUserSendsNothing()
    {
        m_fixture.server().signOut();
        QTemporaryDir vault;
        const std::unique_ptr<SupabaseService> signedOut = SignedInAccount::restore(vault.path());
        QVERIFY(signedOut);
        QVERIFY(!signedOut->currentUser());
        // Cleared after the restore, so the count below covers only what fetchTasks sends.
        m_backend.clearRequests();

        LogCapture capture;
        const QList<TaskItem> tasks = waitForTask(signedOut->fetchTasks());

        QVERIFY(tasks.isEmpty());
        QCOMPARE(m_backend.requestCount(), 0);
        QCOMPARE(capture.count(Level::Warning, Category::Task, u"No authenticated user found when fetching tasks"_s),
                 1);
    }
};

QTEST_MAIN(TaskDatabaseRoutesTests)
#include "TaskDatabaseRoutesTests.moc"
