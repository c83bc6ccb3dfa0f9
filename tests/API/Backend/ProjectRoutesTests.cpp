/*
 * Runs the project routes against a fake backend that the test server starts once for the whole
 * case. Each test registers canned replies by method and path, drives one route to its end, then
 * checks three things: the requests the backend recorded, the decoded value or error kind, and the
 * log lines caught by LogCapture. waitForTask and settleTask drive the coroutine routes.
 * startCompletion wraps addProjectMember, which reports through a callback instead. Tests that
 * sign out sign back in afterwards, so later tests find the shared server signed in again.
 */
#include "API/Backend/AddMemberResponse.h"
#include "API/Backend/ProjectRoutes.h"

#include "BackendTestServer.h"
#include "CompletionDelivery.h"
#include "JsonFixtures.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// A project object carrying every field the decoder needs. It serves as a whole reply, as an array
// element and as a PATCH reply; dropping owner_id from such an object makes a list fail to decode.
constexpr auto kAlpha = R"({"project_id":"p-1","name":"Alpha","is_shareable":false,"owner_id":"u-1"})";

// The second member has no email and still decodes, so email is optional; role is not, as the
// members failure test shows.
constexpr auto kMembers = R"([
    {"project_member_id":"m-1","user_id":"u-1","project_id":"p-1","role":"owner","email":"ann@example.com"},
    {"project_member_id":"m-2","user_id":"u-2","project_id":"p-1","role":"member"}])";

} // namespace

// Shares one server across all tests. Each test sets its own replies and reads only the requests
// made since init.
class ProjectRoutesTests : public QObject
{
    Q_OBJECT

private:
    // Declared before m_backend, so it is constructed first and the reference below binds to a
    // live backend.
    BackendTestServer m_server;
    // A reference into m_server, valid as long as the test object lives.
    FakeBackend &m_backend = m_server.backend();

private Q_SLOTS:
    // Starting the server once serves every test; a failed start aborts the whole case.
    void initTestCase()
    {
        QVERIFY(m_server.start());
    }

    // Clearing before each test makes requestsTo and requestCount count only that test's traffic.
    void init() { m_backend.clearRequests(); }

    // --- fetchProjects ------------------------------------------------------

    void fetchProjectsDecodesTheList_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("names");

        // Builds a two-element array from kAlpha and a second object; the names are expected in
        // array order, Alpha then Beta.
        QTest::newRow("two") << QByteArray("[") + kAlpha
                                    + R"(,{"project_id":"p-2","name":"Beta","is_shareable":true,"owner_id":"u-2"}])"
                             << QStringList{u"Alpha"_s, u"Beta"_s};
        // An empty array decodes to an empty list, and the info line then reads "Fetched 0
        // projects".
        QTest::newRow("empty") << QByteArray("[]") << QStringList{};
    }

    void fetchProjectsDecodesTheList()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, names);
        m_backend.on("GET", u"/projects"_s, FakeBackend::Reply::json(200, reply));

        LogCapture capture;
        // Runs the route until it settles and yields the decoded list.
        const QList<Project> projects = waitForTask(ProjectRoutes::fetchProjects());

        QStringList got;
        for (const Project &project : projects)
            got.append(project.name());
        QCOMPARE(got, names);
        const auto sent = m_backend.requestsTo(u"/projects"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        // The start line is at debug level and the count line at info level, each logged exactly
        // once per fetch.
        QCOMPARE(capture.count(Level::Debug, Category::Network, u"Fetching user projects"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Fetched %1 projects"_s.arg(names.size())), 1);
    }

    // One endpoint, two policies: the default read retries a busy backend;
    // the shell's refresh and the sidebar's creation make one attempt, and
    // need a signed-in account before anything is sent.
    void eachCallerKeepsItsPolicy_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("expectedRequests");
        // Compared against the comma-joined names on success, or against the error's description
        // on failure.
        QTest::addColumn<QString>("expectedOutcome"); // the project names, or the error's description

        // Two 503s and then a 200 means three requests, with the third one's project list as the
        // outcome.
        QTest::newRow("default read: 503 503 200") << u"default read"_s << true << 3 << u"Alpha"_s;
        // With one attempt, the first 503 is final and the later replies in the sequence are never
        // used.
        QTest::newRow("shell refresh: 503") << u"shell refresh"_s << true << 1 << u"HTTP error: 503"_s;
        // The signed-in requirement stops the call before any request, so the backend records
        // none.
        QTest::newRow("shell refresh, signed out") << u"shell refresh"_s << false << 0 << u"Missing auth token"_s;
        // Creation posts once and takes the first 503 as its error.
        QTest::newRow("creation: 503") << u"creation"_s << true << 1 << u"HTTP error: 503"_s;
    }

    void eachCallerKeepsItsPolicy()
    {
        QFETCH(QString, caller);
        QFETCH(bool, signedIn);
        QFETCH(int, expectedRequests);
        QFETCH(QString, expectedOutcome);

        const FakeBackend::Reply busy = FakeBackend::Reply::json(503, "{}");
        // Creation posts to the same path the reads use, so the reply sequence is registered under
        // POST for that row.
        const QByteArray method = caller == u"creation"_s ? "POST" : "GET";
        // A read gets a one-element array as its third reply; creation gets the bare object, since
        // it decodes a single project.
        m_backend.onSequence(method, u"/projects"_s,
                             {busy, busy, FakeBackend::Reply::json(200, method == "GET" ? QByteArray("[") + kAlpha + "]"
                                                                                        : QByteArray(kAlpha))});
        // Signing out before the task starts lets the signed-in check see no token.
        if (!signedIn)
            m_server.signOut();

        // The refresh policy: one attempt, a timeout of 60'000, and a signed-in account required.
        const RequestPolicy shellPolicy = RequestPolicy::oneAttempt().withTimeout(60'000).signedIn();
        // The lambda is called in place, and its by-reference captures stay valid because
        // settleTask has finished before the outcome is read.
        const auto outcome = settleTask([&]() -> QCoro::Task<QString> {
            if (caller == u"creation"_s) {
                QCoro::Task<Project> creating = ProjectRoutes::createProject(u"Alpha"_s);
                const Project project = co_await std::move(creating);
                co_return project.name();
            }
            // Only the shell-refresh row passes a policy; the default-read row relies on the
            // route's own default retries.
            QCoro::Task<QList<Project>> fetching = caller == u"shell refresh"_s ? ProjectRoutes::fetchProjects(shellPolicy)
                                                                                : ProjectRoutes::fetchProjects();
            const QList<Project> projects = co_await std::move(fetching);
            QStringList names;
            for (const Project &project : projects)
                names.append(project.name());
            // For the single project in these replies, the joined text is just "Alpha".
            co_return names.join(u',');
        }());
        // Restores the account so later tests run signed in.
        if (!signedIn)
            m_server.signIn();

        QCOMPARE(m_backend.requestsTo(u"/projects"_s).size(), expectedRequests);
        // One column checks both outcomes: the names if the task succeeded, else its error
        // description.
        QCOMPARE(outcome.value ? *outcome.value : outcome.errorDescription(), expectedOutcome);
    }

    void fetchProjectsFailsAsAWhole_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<BackendError::Kind>("kind");

        // A single object where an array is expected fails decoding even with status 200.
        QTest::newRow("object instead of array")
            << FakeBackend::Reply::json(200, kAlpha) << BackendError::Kind::DecodingFailed;
        // One bad element fails the whole list rather than being skipped.
        QTest::newRow("one project without owner")
            << FakeBackend::Reply::json(200, QByteArray("[") + kAlpha + R"(,{"project_id":"p-2","name":"B","is_shareable":true}])")
            << BackendError::Kind::DecodingFailed;
        // A non-success status reports HttpError before any decoding.
        QTest::newRow("HTTP 401") << FakeBackend::Reply::json(401, "{}") << BackendError::Kind::HttpError;
    }

    void fetchProjectsFailsAsAWhole()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(BackendError::Kind, kind);
        m_backend.on("GET", u"/projects"_s, reply);

        LogCapture capture;
        const auto outcome = settleTask(ProjectRoutes::fetchProjects());

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        // The count line appears only on success, so neither failure nor decoding trouble may log
        // it.
        QVERIFY(capture.linesContaining(u"Fetched "_s).isEmpty());
    }

    // --- updateProject ------------------------------------------------------

    void updateProjectSendsOnlyTheGivenFields_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("description");
        // Holds exactly the keys the caller gave; absent optionals add no key.
        QTest::addColumn<QJsonObject>("expectedBody");

        QTest::newRow("name only") << std::optional<QString>(u"Alpha"_s) << std::optional<QString>()
                                   << QJsonObject{{u"name"_s, u"Alpha"_s}};
        QTest::newRow("description only") << std::optional<QString>() << std::optional<QString>(u"Docs"_s)
                                          << QJsonObject{{u"description"_s, u"Docs"_s}};
        QTest::newRow("both") << std::optional<QString>(u"Alpha"_s) << std::optional<QString>(u"Docs"_s)
                              << QJsonObject{{u"name"_s, u"Alpha"_s}, {u"description"_s, u"Docs"_s}};
        // An empty text is still given, and clears the field on the backend.
        QTest::newRow("empty name") << std::optional<QString>(QString()) << std::optional<QString>()
                                    << QJsonObject{{u"name"_s, u""_s}};
    }

    void updateProjectSendsOnlyTheGivenFields()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, description);
        QFETCH(QJsonObject, expectedBody);
        // The backend's reply names the project; the success line follows the reply.
        m_backend.on("PATCH", u"/projects/p-1"_s,
                     FakeBackend::Reply::json(
                         200, R"({"project_id":"p-1-renamed","name":"Alpha","is_shareable":false,"owner_id":"u-1"})"));

        LogCapture capture;
        const Project project = waitForTask(ProjectRoutes::updateProject(u"p-1"_s, name, description));

        // The returned project is decoded from the reply, which is why its id differs from the one
        // in the path.
        QCOMPARE(project.id(), u"p-1-renamed"_s);
        const auto sent = m_backend.requestsTo(u"/projects/p-1"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("PATCH"));
        // Comparing whole objects also proves that no key was added for an absent optional.
        QCOMPARE(sent.first().jsonBody(), expectedBody);
        // The start line uses the id the caller passed, while the success line uses the id from
        // the reply.
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Updating project: p-1"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Updated project: p-1-renamed"_s), 1);
    }

    // With both fields absent, the route refuses before sending, reports InvalidResponse and logs
    // a warning.
    void updateProjectWithoutFieldsSendsNothing()
    {
        LogCapture capture;
        const auto outcome = settleTask(ProjectRoutes::updateProject(u"p-1"_s, std::nullopt, std::nullopt));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::InvalidResponse);
        QCOMPARE(m_backend.requestCount(), 0);
        QCOMPARE(capture.count(Level::Warning, Category::Network, u"No fields provided for project update"_s), 1);
    }

    void updateProjectFailsWithTheCoreError()
    {
        // A PATCH is sent once, even for a status that a read would retry.
        m_backend.on("PATCH", u"/projects/p-1"_s, FakeBackend::Reply::json(503, "{}"));
        LogCapture capture;
        const auto outcome = settleTask(ProjectRoutes::updateProject(u"p-1"_s, u"A"_s, std::nullopt));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::HttpError);
        // The error keeps the HTTP status, which is how callers tell a 503 from other failures.
        QCOMPARE(error->statusCode(), 503);
        QCOMPARE(m_backend.requestCount(), 1);
        QVERIFY(capture.linesContaining(u"Updated project"_s).isEmpty());
    }

    // --- deleteProject ------------------------------------------------------

    void deleteProjectSendsNoBody_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");

        // 204 with an empty body must count as success, since the delete never decodes a reply.
        QTest::newRow("204") << FakeBackend::Reply::text(204, {});
        // The reply body is never read, so anything goes.
        QTest::newRow("200, not JSON") << FakeBackend::Reply::text(200, "deleted");
    }

    void deleteProjectSendsNoBody()
    {
        QFETCH(FakeBackend::Reply, reply);
        m_backend.on("DELETE", u"/projects/p-1"_s, reply);

        LogCapture capture;
        waitForTask(ProjectRoutes::deleteProject(u"p-1"_s));

        const auto sent = m_backend.requestsTo(u"/projects/p-1"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("DELETE"));
        // A delete carries no request body at all.
        QVERIFY(sent.first().body.isEmpty());
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Deleting project: p-1"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Deleted project: p-1"_s), 1);
    }

    void deleteProjectFailureSkipsTheSuccessLine()
    {
        // 403 makes the delete fail with its status in the error.
        m_backend.on("DELETE", u"/projects/p-1"_s, FakeBackend::Reply::json(403, "{}"));
        LogCapture capture;
        const auto outcome = settleTask(ProjectRoutes::deleteProject(u"p-1"_s));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 403);
        // Only the start line may appear on failure; the success line is skipped.
        QVERIFY(capture.linesContaining(u"Deleted project"_s).isEmpty());
    }

    // --- fetchProjectMembers ------------------------------------------------

    void fetchProjectMembersDecodesTheList()
    {
        m_backend.on("GET", u"/projects/p-1/members"_s, FakeBackend::Reply::json(200, kMembers));

        LogCapture capture;
        const QList<ProjectMember> members = waitForTask(ProjectRoutes::fetchProjectMembers(u"p-1"_s));

        // Both members decode, including the one without an email.
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(0).role(), u"owner"_s);
        QCOMPARE(members.at(0).email(), u"ann@example.com"_s);
        QCOMPARE(members.at(1).userId(), u"u-2"_s);
        QCOMPARE(m_backend.requestsTo(u"/projects/p-1/members"_s).first().method, QByteArray("GET"));
        QCOMPARE(capture.count(Level::Debug, Category::Network, u"Fetching members for project: p-1"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Fetched 2 members for project: p-1"_s), 1);
    }

    void fetchProjectMembersFailsAsAWhole()
    {
        // One member without a role fails the whole list.
        m_backend.on("GET", u"/projects/p-1/members"_s,
                     FakeBackend::Reply::json(200, R"([{"project_member_id":"m-1","user_id":"u-1","project_id":"p-1"}])"));
        LogCapture capture;
        const auto outcome = settleTask(ProjectRoutes::fetchProjectMembers(u"p-1"_s));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        // A missing role is a decoding failure of the whole reply, not of one entry.
        QCOMPARE(error->kind(), BackendError::Kind::DecodingFailed);
        QVERIFY(capture.linesContaining(u"Fetched "_s).isEmpty());
    }

    // --- Project ids in paths -------------------------------------------------

    void projectIdStaysInOneSegment()
    {
        // A "/" or "?" inside an id must not reach another route or start a query.
        const QString id = u"a/b?c#d"_s;
        // The id with each of '/', '?' and '#' percent-encoded, so the whole id is one path
        // segment.
        const QString path = u"/projects/a%2Fb%3Fc%23d"_s;
        m_backend.on("GET", path + u"/members"_s, FakeBackend::Reply::json(200, "[]"));
        m_backend.on("PATCH", path, FakeBackend::Reply::json(200, kAlpha));
        m_backend.on("DELETE", path, FakeBackend::Reply::text(204, {}));
        // The POST reply carries a message so that adding a member decodes and succeeds.
        m_backend.on("POST", path + u"/members"_s, FakeBackend::Reply::json(200, R"({"message":"added"})"));

        LogCapture capture;
        // Each route is awaited before the next starts, so the recorded requests come out in this
        // order.
        QVERIFY(waitForTask(ProjectRoutes::fetchProjectMembers(id)).isEmpty());
        waitForTask(ProjectRoutes::updateProject(id, u"A"_s, std::nullopt));
        waitForTask(ProjectRoutes::deleteProject(id));
        // The callback route is started, and QTRY_COMPARE then spins the event loop until the
        // callback has fired.
        const auto added = startCompletion<std::monostate>(
            [&](auto done) { ProjectRoutes::addProjectMember(id, u"ann@example.com"_s, u"member"_s, done); });
        QTRY_COMPARE(added->calls, 1);
        QVERIFY(added->result->isSuccess());

        QStringList sent;
        for (const FakeBackend::Request &request : m_backend.requests()) {
            sent.append(QString::fromLatin1(request.method) + u' ' + request.path);
            // An empty query proves that the '?' in the id did not split off a query string.
            QVERIFY(request.query.isEmpty());
        }
        QCOMPARE(sent, (QStringList{u"GET "_s + path + u"/members"_s, u"PATCH "_s + path, u"DELETE "_s + path,
                                    u"POST "_s + path + u"/members"_s}));
        // The log shows the id as the caller gave it.
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Deleted project: a/b?c#d"_s), 1);
    }

    // Dot segments would be resolved away by path normalization, so these ids are rejected.
    void dotIdsAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("dot dot") << u".."_s;
    }

    void dotIdsAreRefused()
    {
        // "/projects/.." would name the collection itself.
        QFETCH(QString, id);
        // The id is checked before anything is sent: InvalidURL, and the backend sees no request.
        const auto outcome = settleTask(ProjectRoutes::deleteProject(id));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::InvalidURL);
        QCOMPARE(m_backend.requestCount(), 0);
    }

    // --- addProjectMember -----------------------------------------------------

    void addProjectMemberReportsThroughTheCompletion_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        // An int instead of the enum, so that -1 can mark the rows expected to succeed.
        QTest::addColumn<int>("errorKind"); // -1: success

        QTest::newRow("message") << FakeBackend::Reply::json(200, R"({"message":"Member added"})") << -1;
        // An empty message string still decodes, so it counts as success.
        QTest::newRow("empty message") << FakeBackend::Reply::json(200, R"({"message":""})") << -1;
        // Success means a decoded reply, so a bare 200 is a failure.
        QTest::newRow("empty object") << FakeBackend::Reply::json(200, "{}")
                                      << int(BackendError::Kind::DecodingFailed);
        // A 409 fails with HttpError even though its body carries a message.
        QTest::newRow("HTTP 409") << FakeBackend::Reply::json(409, R"({"message":"already a member"})")
                                  << int(BackendError::Kind::HttpError);
    }

    void addProjectMemberReportsThroughTheCompletion()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(int, errorKind);
        m_backend.on("POST", u"/projects/p-1/members"_s, reply);

        LogCapture capture;
        const auto record = startCompletion<std::monostate>(
            [](auto done) { ProjectRoutes::addProjectMember(u"p-1"_s, u"Ann@Example.com"_s, u"member"_s, done); });
        // Zero calls right after starting shows the callback is never invoked synchronously.
        QCOMPARE(record->calls, 0); // returns before the request is done
        QTRY_COMPARE(record->calls, 1);

        const auto sent = m_backend.requestsTo(u"/projects/p-1/members"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // The e-mail goes out exactly as given.
        const QJsonObject expectedBody{{u"email"_s, u"Ann@Example.com"_s}, {u"role"_s, u"member"_s}};
        // The address is neither lower-cased nor trimmed before sending.
        QCOMPARE(sent.first().jsonBody(), expectedBody);
        // The address stays out of the info line.
        QCOMPARE(capture.count(Level::Info, Category::Network, u"Adding member to project: p-1"_s), 1);
        // Only the debug line carries the address.
        QCOMPARE(capture.count(Level::Debug, Category::Network, u"Adding member Ann@Example.com to project: p-1"_s), 1);

        const BackendResult<std::monostate> &result = *record->result;
        if (errorKind < 0) {
            QVERIFY2(result.isSuccess(), qPrintable(result.errorDescription()));
            QCOMPARE(capture.count(Level::Info, Category::Network, u"Added member to project: p-1"_s), 1);
            QVERIFY(capture.linesContaining(u"Failed to add project member"_s).isEmpty());
        } else {
            const BackendError *error = result.errorAs<BackendError>();
            QVERIFY(error);
            QCOMPARE(int(error->kind()), errorKind);
            // The error line ends with the error's own description after the fixed prefix.
            QCOMPARE(capture.count(Level::Error, Category::Network, u"Failed to add project member: "_s + error->description()),
                     1);
            QVERIFY(capture.linesContaining(u"Added member to project"_s).isEmpty());
        }
        // Waiting 50 milliseconds and finding still one call shows the completion fires exactly
        // once.
        QTest::qWait(50);
        QCOMPARE(record->calls, 1);
    }

    // toJson writes the message under the "message" key. fromJson ignores unknown keys such as
    // "extra". A null message is a decoding failure, not an empty text.
    void addMemberReplyEncodesItsKey()
    {
        QCOMPARE(AddMemberResponse(u"ok"_s).toJson(), QJsonObject({{u"message"_s, u"ok"_s}}));
        QCOMPARE(AddMemberResponse::fromJson(parseFixture(R"({"message":"ok","extra":1})")).message(), u"ok"_s);
        QVERIFY(decodingFailure<AddMemberResponse>(R"({"message":null})"));
    }
};

// A test main that needs no GUI application, so the case runs headless.
QTEST_GUILESS_MAIN(ProjectRoutesTests)
#include "ProjectRoutesTests.moc"
