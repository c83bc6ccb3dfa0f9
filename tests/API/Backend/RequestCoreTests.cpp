/*
 * Exercises the shared request core behind BackendRoutes against a fake backend: retries,
 * time-outs, reply size limits, cancellation, headers, decoding, URL building and redirects. A
 * BackendTestServer owns the fake backend and the signed-in token. initTestCase starts it once,
 * and init clears the request log and signs in again, so a test that signs out affects only
 * itself. Each test registers replies by method and path, often as a sequence used one per
 * attempt, runs a route through settleTask or waitForTask, and checks both the settled outcome and
 * how many requests reached the path. LogCapture collects log lines so tests can check what was
 * logged and what was not.
 */
#include "API/Backend/BackendRoutes.h"

#include "BackendTestServer.h"
#include "FakeBackend.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QJsonArray>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A reply record with one required key.
struct Greeting
{
    // The only field; a reply without it fails to decode.
    QString text;

    // Reads text as a required string, so an empty body, an array or an object without text makes
    // decoding fail, as decodingFailures checks.
    static Greeting fromJson(const QJsonValue &value) { return {JsonReader(value).requiredString(QLatin1StringView("text"))}; }
};

// A 200 carries a valid greeting. Any other status carries a body containing "secret body", which
// tests search the log for to show that error bodies are never written there.
FakeBackend::Reply status(int code)
{
    return FakeBackend::Reply::json(code, code == 200 ? R"({"text":"hi"})" : R"({"error":"secret body"})");
}

// {"text":"hi"} padded with blanks to `size` bytes.
FakeBackend::Reply greetingOfSize(qint64 size)
{
    QByteArray body = R"({"text":"hi"})";
    // Spaces after the JSON object keep it valid, so only its length decides whether a limit
    // refuses it. The object is 13 bytes, so a size of 20 adds 7 blanks.
    body.append(QByteArray(size - body.size(), ' '));
    return FakeBackend::Reply::json(200, body);
}

// Blanks without end, under `announcedLength` when that is set.
FakeBackend::Reply endlessGreeting(qint64 announcedLength = -1)
{
    // Streams 64 KiB blocks of spaces without end. With the default announcedLength of -1 no
    // length is announced, so only the bytes actually read can trip a limit.
    FakeBackend::Reply reply = FakeBackend::Reply::json(200, QByteArray(64 * 1024, ' '));
    reply.endlessBody = true;
    reply.announcedLength = announcedLength;
    return reply;
}

// Set in the copy of the test that runs in a network namespace of its own.
constexpr const char *kOwnNetworkVariable = "KESTRIN_TEST_IN_OWN_NETWORK";

} // namespace

// All slots share one fake backend. Tests that queue reply sequences build their path from the
// data tag, so one row's leftovers and request counts never mix with another's.
class RequestCoreTests : public QObject
{
    Q_OBJECT

private:
    // The core reads its base URL once per process, so the server starts before the first request.
    BackendTestServer m_server;
    // A reference into m_server's backend; it is declared after m_server, so that object already
    // exists when the reference is bound.
    FakeBackend &m_backend = m_server.backend();

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }

    // Signing in again here undoes any signOut done by the previous test or row.
    void init()
    {
        m_backend.clearRequests();
        m_server.signIn();
    }

    void retriesReadsAndCreations_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("expectedAttempts");
        QTest::addColumn<int>("expectedError"); // 0: success
        QTest::addColumn<QStringList>("expectedRetryLines");

        // The retry delay doubles from one second while the retries remaining count down from 2,
        // so a retried call makes at most three attempts.
        const QString first = QStringLiteral("Retrying request after 1.0 seconds. Retries remaining: 2");
        const QString second = QStringLiteral("Retrying request after 2.0 seconds. Retries remaining: 1");
        // A GET is retried on 503 and succeeds on its third attempt.
        QTest::newRow("GET 503 503 200") << QByteArray("GET") << QList<int>{503, 503, 200} << 3 << 0
                                         << QStringList{first, second};
        // Three 503s use up every attempt, and the error carries the last status.
        QTest::newRow("GET 503 x3") << QByteArray("GET") << QList<int>{503, 503, 503} << 3 << 503
                                    << QStringList{first, second};
        // A POST is retried on 504.
        QTest::newRow("POST 504 200") << QByteArray("POST") << QList<int>{504, 200} << 2 << 0 << QStringList{first};
        // A POST that gets 500 ends after its single attempt, with no retry line.
        QTest::newRow("POST 500") << QByteArray("POST") << QList<int>{500} << 1 << 500 << QStringList{};
        // A 404 ends a GET at once.
        QTest::newRow("GET 404") << QByteArray("GET") << QList<int>{404} << 1 << 404 << QStringList{};
        // PATCH and DELETE are not retried, even on 503.
        QTest::newRow("PATCH 503") << QByteArray("PATCH") << QList<int>{503} << 1 << 503 << QStringList{};
        QTest::newRow("DELETE 503") << QByteArray("DELETE") << QList<int>{503} << 1 << 503 << QStringList{};
    }

    void retriesReadsAndCreations()
    {
        QFETCH(QByteArray, method);
        QFETCH(QList<int>, statuses);
        QFETCH(int, expectedAttempts);
        QFETCH(int, expectedError);
        QFETCH(QStringList, expectedRetryLines);

        // Turns the data tag into a path, e.g. "GET 503 x3" becomes /retry/GET-503-x3, giving each
        // row its own reply sequence.
        const QString path = QStringLiteral("/retry/") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QList<FakeBackend::Reply> replies;
        for (int code : statuses)
            replies.append(status(code));
        m_backend.onSequence(method, path, replies);

        LogCapture capture;
        TaskOutcome<Greeting> outcome;
        if (method == "GET")
            outcome = settleTask(BackendRoutes::performGET<Greeting>(path));
        else if (method == "POST")
            outcome = settleTask(BackendRoutes::performPOST<Greeting>(path, {}));
        else if (method == "PATCH")
            outcome = settleTask(BackendRoutes::performPATCH<Greeting>(path, {{QStringLiteral("name"), QStringLiteral("x")}}));
        else {
            // performDELETE yields no value, so it is wrapped in a coroutine that returns an empty
            // Greeting to fit the shared outcome type.
            const auto deleted = settleTask([&]() -> QCoro::Task<Greeting> {
                co_await BackendRoutes::performDELETE(path);
                co_return Greeting{};
            }());
            outcome = deleted;
        }

        QCOMPARE(m_backend.requestsTo(path).size(), expectedAttempts);
        if (expectedError == 0) {
            QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
            QCOMPARE(outcome.value->text, QStringLiteral("hi"));
        } else {
            // A failed call ends as an HTTP error carrying the final status and the description
            // "HTTP error: <status>".
            const auto *error = outcome.errorAs<BackendError>();
            QVERIFY(error);
            QCOMPARE(error->kind(), BackendError::Kind::HttpError);
            QCOMPARE(error->statusCode(), expectedError);
            QCOMPARE(error->description(), QStringLiteral("HTTP error: %1").arg(expectedError));
        }

        QStringList retryLines;
        // Keeps the text after the first " - ", dropping the log line's prefix.
        for (const QString &line : capture.linesContaining(QStringLiteral("Retrying request after")))
            retryLines.append(line.section(QStringLiteral(" - "), 1));
        QCOMPARE(retryLines, expectedRetryLines);
        // Each attempt logs its own id; the error body never reaches the log.
        QCOMPARE(capture.linesContaining(QStringLiteral("HTTP error - status:")).size(),
                 expectedAttempts - (expectedError == 0 ? 1 : 0));
        QVERIFY(capture.linesContaining(QStringLiteral("secret body")).isEmpty());
    }

    void timedOutPostIsRetried()
    {
        // The first attempt stalls past the time-out; the retry is answered.
        FakeBackend::Reply stall = status(200);
        // 40 seconds is far beyond the 300 ms time-out set below, so the first attempt can only
        // end by timing out.
        stall.delayMs = 40'000;
        m_backend.onSequence("POST", QStringLiteral("/slow"), {stall, status(200)});

        LogCapture capture;
        const Greeting greeting = waitForTask(BackendRoutes::performPOST<Greeting>(
            QStringLiteral("/slow"), {}, {}, RequestPolicy::retrying().withTimeout(300)));
        QCOMPARE(greeting.text, QStringLiteral("hi"));
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/slow")).size(), 2);
        // The time-out is logged once, as a network error, before the retry is answered.
        QCOMPARE(capture.linesContaining(QStringLiteral("Network error: ")).size(), 1);
    }

    void unknownHostIsNotRetried()
    {
        // Uses perform with a full URL instead of a path, which bypasses the base URL; the failed
        // name lookup comes back as a network error wrapping CannotFindHost.
        const auto outcome = settleTask(BackendRoutes::perform<Greeting>(
            "GET", QUrl(QStringLiteral("http://no-such-host.invalid/x")), std::nullopt, RequestPolicy::retrying()));
        const auto *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::NetworkError);
        QCOMPARE(error->underlyingCode(), int(TransportError::CannotFindHost));
        QVERIFY(error->description().startsWith(QStringLiteral("Network error: ")));
    }

    // With no route to any network a GET counts as "not connected" and is
    // retried. The test runs itself again in a network namespace of its own,
    // where even the loopback is down, so no outside address is ever tried.
    void getWithoutANetworkRouteIsRetried()
    {
        // Inside the child process, where no network exists, the GET ends as
        // NotConnectedToInternet after two logged retries.
        if (qEnvironmentVariableIsSet(kOwnNetworkVariable)) {
            LogCapture capture;
            const auto outcome = settleTask(BackendRoutes::performGET<Greeting>(QStringLiteral("/offline")));
            const auto *error = outcome.errorAs<BackendError>();
            QVERIFY(error);
            QCOMPARE(error->kind(), BackendError::Kind::NetworkError);
            QCOMPARE(error->underlyingCode(), int(TransportError::NotConnectedToInternet));
            QCOMPARE(capture.linesContaining(QStringLiteral("Retrying request after")).size(), 2);
            return;
        }
        // In the parent, the same binary is rerun under unshare --net, limited to this one test
        // function, with the marker variable set so the child takes the branch above.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kOwnNetworkVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--"),
                                                QCoreApplication::applicationFilePath(),
                                                QStringLiteral("getWithoutANetworkRouteIsRetried")});
        // If unshare cannot be started, the test is skipped rather than failed.
        if (!child.waitForStarted())
            QSKIP("unshare is not installed, so there is no network namespace to test in");
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray output = child.readAll();
        // Output starting with "unshare:" means unshare itself could not make the namespace, which
        // is a skip. Any other failure of the child fails the test and shows the child's merged
        // output.
        if (child.exitCode() != 0 && output.startsWith("unshare:"))
            QSKIP(qPrintable(QStringLiteral("No network namespace could be made here: ") + QString::fromUtf8(output.trimmed())));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    }

    // Each call carries its policy: attempts, time-out, whether it needs the
    // token (or one account's), and whether a failed status is an error or a
    // reply to judge.
    void policiesShapeTheCall_data()
    {
        QTest::addColumn<QString>("policyName");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<QString>("expectedOutcome"); // "hi", "HTTP <status>" as returned, or an error's description

        QTest::newRow("retrying: 503 503 200") << u"retrying"_s << QList<int>{503, 503, 200} << true << 3 << u"hi"_s;
        // oneAttempt stops at the first 503, even though a 200 is queued behind it.
        QTest::newRow("one attempt: 503") << u"oneAttempt"_s << QList<int>{503, 200} << true << 1
                                          << u"HTTP error: 503"_s;
        // A policy that needs the token sends nothing when none is held.
        QTest::newRow("signed in, without a token") << u"signedIn"_s << QList<int>{200} << false << 0
                                                    << u"Missing auth token"_s;
        QTest::newRow("signed in, with a token") << u"signedIn"_s << QList<int>{200} << true << 1 << u"hi"_s;
        // A call bound to one account never goes out under another's token.
        QTest::newRow("for the signed-in account") << u"forUser1"_s << QList<int>{200} << true << 1 << u"hi"_s;
        // forUser1 goes out and forUser2 does not, so the signed-in account here is user-1.
        QTest::newRow("for another account") << u"forUser2"_s << QList<int>{200} << true << 0
                                             << u"Signed in as another account"_s;
        QTest::newRow("for an account, signed out") << u"forUser1"_s << QList<int>{200} << false << 0
                                                    << u"Missing auth token"_s;
        // replyAsIs hands a 404 back as a response instead of throwing it as an error.
        QTest::newRow("reply as is: 404") << u"replyAsIs"_s << QList<int>{404} << true << 1 << u"HTTP 404"_s;
        // With retrying as well, the 504 is still retried, and the 404 that follows is handed back
        // as it is.
        QTest::newRow("reply as is, retrying: 504 404") << u"replyAsIsRetrying"_s << QList<int>{504, 404} << true
                                                        << 2 << u"HTTP 404"_s;
    }

    void policiesShapeTheCall()
    {
        QFETCH(QString, policyName);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, signedIn);
        QFETCH(int, expectedRequests);
        QFETCH(QString, expectedOutcome);

        // The data table holds only names, so each policy is built here and looked up by name.
        const QHash<QString, RequestPolicy> policies{
            {u"retrying"_s, RequestPolicy::retrying()},
            {u"oneAttempt"_s, RequestPolicy::oneAttempt()},
            {u"signedIn"_s, RequestPolicy::oneAttempt().signedIn()},
            {u"forUser1"_s, RequestPolicy::oneAttempt().forAccount(u"user-1"_s)},
            {u"forUser2"_s, RequestPolicy::oneAttempt().forAccount(u"user-2"_s)},
            {u"replyAsIs"_s, RequestPolicy::oneAttempt().replyAsIs()},
            {u"replyAsIsRetrying"_s, RequestPolicy::retrying().replyAsIs()},
        };
        const QString path = u"/policy/"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QList<FakeBackend::Reply> replies;
        for (int code : statuses)
            replies.append(status(code));
        m_backend.onSequence("GET", path, replies);
        if (!signedIn)
            m_server.signOut();

        const auto outcome = settleTask([&]() -> QCoro::Task<QString> {
            const RequestPolicy policy = policies.value(policyName);
            const QUrl url = *BackendRoutes::createURL(path);
            // ReplyAsIs policies go through send and yield the raw status as "HTTP <status>"; all
            // others go through perform, which decodes the greeting or throws.
            if (policy.errors == RequestPolicy::Errors::ReplyAsIs) {
                QCoro::Task<HttpResponse> sending = BackendRoutes::send("GET", url, std::nullopt, policy);
                const HttpResponse response = co_await std::move(sending);
                co_return u"HTTP %1"_s.arg(response.statusCode);
            }
            QCoro::Task<Greeting> reading = BackendRoutes::perform<Greeting>("GET", url, std::nullopt, policy);
            const Greeting greeting = co_await std::move(reading);
            co_return greeting.text;
        }());

        QCOMPARE(m_backend.requestsTo(path).size(), expectedRequests);
        // The decoded text or the error's description is compared with the row's single expected
        // string.
        QCOMPARE(outcome.value ? *outcome.value : outcome.errorDescription(), expectedOutcome);
    }

    void aCallsTimeOutEndsItsOneAttempt()
    {
        FakeBackend::Reply silent = status(200);
        // A reply held back for 10 seconds against a 500 ms time-out: the call must end within 3
        // seconds, as TimedOut, after just one request.
        silent.delayMs = 10'000;
        m_backend.on("GET", u"/policy/silent"_s, silent);
        QElapsedTimer clock;
        clock.start();
        const auto outcome = settleTask(BackendRoutes::performGET<Greeting>(
            u"/policy/silent"_s, {}, {}, RequestPolicy::oneAttempt().withTimeout(500)));
        QVERIFY(clock.elapsed() < 3000);
        const auto *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->underlyingCode(), int(TransportError::TimedOut));
        QCOMPARE(m_backend.requestsTo(u"/policy/silent"_s).size(), 1);
    }

    void replyLimitsFollowThePolicy_data()
    {
        QTest::addColumn<bool>("longList");
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<bool>("accepted");

        // With no length announced, an endless reply is cut off once the bytes read pass the
        // ordinary limit.
        QTest::newRow("ordinary call, endless reply") << false << endlessGreeting() << false;
        // One byte over the ordinary limit is refused, while a body exactly at the limit is
        // accepted.
        QTest::newRow("ordinary call, one byte over") << false << greetingOfSize(RequestPolicy::kReplyLimitBytes + 1)
                                                      << false;
        QTest::newRow("ordinary call, at the limit") << false << greetingOfSize(RequestPolicy::kReplyLimitBytes) << true;
        // withLargeReply raises the limit, so the same size now passes.
        QTest::newRow("long list, over the ordinary limit")
            << true << greetingOfSize(RequestPolicy::kReplyLimitBytes + 1) << true;
        // Refused when announced, before any of it has come.
        QTest::newRow("long list, endless reply announced as 1 GB") << true << endlessGreeting(qint64(1) << 30) << false;
    }

    // A reply over the limit is dropped after one warning naming the host,
    // and not asked for again.
    void replyLimitsFollowThePolicy()
    {
        QFETCH(bool, longList);
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(bool, accepted);
        m_backend.on("GET", u"/limited"_s, reply);
        // Every row uses a retrying policy, so the single request counted below shows that an
        // oversized reply is not asked for again.
        const RequestPolicy policy = longList ? RequestPolicy::retrying().withLargeReply() : RequestPolicy::retrying();
        LogCapture capture;

        const auto outcome =
            settleTask(BackendRoutes::performGET<Greeting>(u"/limited"_s, {}, {}, policy));
        QCOMPARE(m_backend.requestsTo(u"/limited"_s).size(), 1);
        if (accepted) {
            QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
            QCOMPARE(outcome.value->text, u"hi"_s);
            return;
        }
        const auto *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->underlyingCode(), int(TransportError::DataLengthExceedsMaximum));
        // Exactly one warning in the network category, naming the limit that this policy used.
        QCOMPARE(capture.messages(Logger::Level::Warning, Logger::Category::Network),
                 QStringList{u"Dropped the reply from 127.0.0.1: its body is over the limit of %1 bytes"_s.arg(
                     policy.replyLimitBytes)});
        // Waits up to 30 seconds for the fake server to see every endless reply's connection
        // closed, so no stream outlives the test.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.endlessRepliesOpen(), 0, 30'000);
    }

    void cancellingDuringTheWaitEndsWithCancellation()
    {
        m_backend.on("GET", QStringLiteral("/busy"), status(503));
        CancellationSource source;
        // The 503 would be retried after a one-second wait; cancelling at 200 ms, during that
        // wait, must end the call within 900 ms, after one request.
        QTimer::singleShot(200, [&source] { source.cancel(); });
        QElapsedTimer clock;
        clock.start();
        const auto outcome = settleTask(BackendRoutes::performGET<Greeting>(QStringLiteral("/busy"), {}, source.token()));
        QVERIFY(clock.elapsed() < 900);
        const auto *error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        // Cancellation comes through as a Cancelled transport error, not wrapped in a
        // BackendError.
        QCOMPARE(error->code(), TransportError::Cancelled);
        QVERIFY(!outcome.errorAs<BackendError>());
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/busy")).size(), 1);
    }

    void headersAndBodies()
    {
        m_backend.on("POST", QStringLiteral("/create"), status(200));
        m_backend.on("DELETE", QStringLiteral("/thing"), FakeBackend::Reply::text(204, ""));
        LogCapture capture;
        waitForTask(BackendRoutes::performPOST<Greeting>(QStringLiteral("/create"), {}));
        waitForTask(BackendRoutes::performDELETE(QStringLiteral("/thing")));

        const auto post = m_backend.requestsTo(QStringLiteral("/create")).first();
        // A POST with no body fields goes out as the JSON text {}.
        QCOMPARE(post.body, QByteArray("{}"));
        QCOMPARE(post.header("content-type"), QByteArray("application/json"));
        QCOMPARE(post.header("authorization"), "Bearer " + m_server.token().toUtf8());
        const auto del = m_backend.requestsTo(QStringLiteral("/thing")).first();
        QVERIFY(del.body.isEmpty());
        // Even a DELETE without a body carries the JSON content type.
        QCOMPARE(del.header("content-type"), QByteArray("application/json"));
        // The request id is logged only, never sent.
        QVERIFY(!post.headers.keys().join(',').contains("request"));
        // The token value appears in no captured line.
        QVERIFY(capture.linesContaining(m_server.token()).isEmpty());
        QCOMPARE(capture.linesContaining(QStringLiteral("Added authorization header for POST ")).size(), 1);

        // Once signed out, the POST still goes out, just without an Authorization header, and the
        // missing token is logged once.
        m_server.signOut();
        capture.clear();
        waitForTask(BackendRoutes::performPOST<Greeting>(QStringLiteral("/create"), {}));
        QVERIFY(m_backend.requestsTo(QStringLiteral("/create")).last().header("authorization").isEmpty());
        QCOMPARE(capture.linesContaining(QStringLiteral("No access token available for POST ")).size(), 1);
    }

    void deleteIgnoresItsBody()
    {
        m_backend.on("DELETE", QStringLiteral("/weird"), FakeBackend::Reply::text(200, "not json"));
        LogCapture capture;
        // A DELETE's 200 body is never decoded, so even non-JSON text leaves no decoding line in
        // the log.
        waitForTask(BackendRoutes::performDELETE(QStringLiteral("/weird")));
        QVERIFY(capture.linesContaining(QStringLiteral("decode")).isEmpty());
    }

    void decodingFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Each row is a body that cannot become a Greeting: nothing at all, an array, or an object
        // without text.
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("array for a record") << QByteArray("[]");
        QTest::newRow("missing key") << QByteArray("{}");
    }

    void decodingFailures()
    {
        QFETCH(QByteArray, body);
        m_backend.on("GET", QStringLiteral("/decode"), FakeBackend::Reply::json(200, body));
        LogCapture capture;
        const auto outcome = settleTask(BackendRoutes::performGET<Greeting>(QStringLiteral("/decode")));
        const auto *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::DecodingFailed);
        QVERIFY(error->description().startsWith(QStringLiteral("Decoding failed: ")));
        // Each bad body is logged once as a decoding failure, together with the name
        // performRequest(request:responseType:), and the single request shows it is not retried.
        QCOMPARE(capture.linesContaining(QStringLiteral("Failed to decode response: ")).size(), 1);
        QCOMPARE(capture.linesContaining(QStringLiteral("performRequest(request:responseType:)")).size(), 1);
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/decode")).size(), 1);
    }

    void listRepliesNeedAnArray()
    {
        // A list type needs a JSON array of records; below, the same object that decodes as one
        // Greeting fails as a list.
        m_backend.on("GET", QStringLiteral("/list"), FakeBackend::Reply::json(200, R"([{"text":"a"},{"text":"b"}])"));
        const QList<Greeting> list = waitForTask(BackendRoutes::performGET<QList<Greeting>>(QStringLiteral("/list")));
        QCOMPARE(list.size(), 2);

        m_backend.on("GET", QStringLiteral("/list"), FakeBackend::Reply::json(200, R"({"text":"a"})"));
        const auto outcome = settleTask(BackendRoutes::performGET<QList<Greeting>>(QStringLiteral("/list")));
        QCOMPARE(outcome.errorAs<BackendError>()->kind(), BackendError::Kind::DecodingFailed);
    }

    void invalidURLAndEncoding()
    {
        LogCapture capture;
        // A path with a blank cannot form a URL, so the call fails as InvalidURL before the token
        // is looked up.
        const auto bad = settleTask(BackendRoutes::performGET<Greeting>(QStringLiteral("/a b")));
        QCOMPARE(bad.errorAs<BackendError>()->kind(), BackendError::Kind::InvalidURL);
        QCOMPARE(capture.linesContaining(QStringLiteral("Failed to construct backend URL: ")).size(), 1);
        // The token is not asked for when there is no URL.
        QVERIFY(capture.linesContaining(QStringLiteral("authorization")).isEmpty());

        // A NaN cannot be written as JSON, so the body fails to encode and the call ends as
        // EncodingFailed.
        const auto nan = settleTask(BackendRoutes::performPOST<Greeting>(
            QStringLiteral("/create"), {{QStringLiteral("x"), std::nan("")}}));
        QCOMPARE(nan.errorAs<BackendError>()->kind(), BackendError::Kind::EncodingFailed);
        // Neither call reached the server.
        QCOMPARE(m_backend.requestCount(), 0);
    }

    void idsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expectedPath");

        // Letters, digits and - _ . ~ pass as they are.
        QTest::newRow("plain id") << "0b7c-Ab_1.x~" << "/items/0b7c-Ab_1.x~";
        // A slash, question mark, hash or blank is percent-encoded, so an id can never add a
        // segment, a query or a fragment.
        QTest::newRow("slash") << "a/b" << "/items/a%2Fb";
        QTest::newRow("query and fragment") << "a?b#c" << "/items/a%3Fb%23c";
        QTest::newRow("blank") << "a b" << "/items/a%20b";
    }

    void idsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, expectedPath);
        // Any path answers 200 during this test; the fallback then goes back to a 404 so that
        // later tests get no unplanned successes.
        m_backend.setFallback(status(200));
        waitForTask(BackendRoutes::performGET<Greeting>(QStringLiteral("/items/") + BackendRoutes::pathSegment(id)));
        QCOMPARE(m_backend.requests().last().path, expectedPath);
        m_backend.setFallback(FakeBackend::Reply::json(404, "{}"));
    }

    void dotSegmentsAreRefused()
    {
        // "." and ".." still count as path steps after pathSegment, so the call fails as
        // InvalidURL and nothing is sent.
        for (const QString &id : {QStringLiteral(".."), QStringLiteral(".")}) {
            const auto outcome = settleTask(
                BackendRoutes::performGET<Greeting>(QStringLiteral("/projects/") + BackendRoutes::pathSegment(id)));
            QCOMPARE(outcome.errorAs<BackendError>()->kind(), BackendError::Kind::InvalidURL);
        }
        QCOMPARE(m_backend.requestCount(), 0);
    }

    // Callback forms of the routes: each completion must run from the event loop after the calling
    // code has gone on, and exactly once.
    void completionRunsOnceFromTheEventLoop()
    {
        m_backend.on("GET", QStringLiteral("/hello"), status(200));
        int calls = 0;
        bool returned = false;
        QString text;
        BackendRoutes::performGET<Greeting>(QStringLiteral("/hello"), {}, [&](const BackendResult<Greeting> &result) {
            // returned is set only after both calls have come back, so this fails if a completion
            // runs inside its call.
            QVERIFY(returned);
            ++calls;
            text = result.value().text;
        });
        // Even a failure found before anything is sent reports later, not inside the call.
        int failures = 0;
        BackendRoutes::performPOST<Greeting>(QStringLiteral("/a b"), {}, [&](const BackendResult<Greeting> &result) {
            QVERIFY(returned);
            QCOMPARE(result.errorAs<BackendError>()->kind(), BackendError::Kind::InvalidURL);
            ++failures;
        });
        returned = true;
        QTRY_COMPARE(calls, 1);
        QTRY_COMPARE(failures, 1);
        QCOMPARE(text, QStringLiteral("hi"));
        // Waits 50 ms more to catch a second completion of the same call.
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }

    // A call's own time-out bounds request and whole transfer, and the
    // reply handed back as it is keeps its status for the route to judge.
    void aCallsTimeOutAndRawReplies()
    {
        // withTimeout sets the call's own time-out and both session time-outs to the same 2000 ms.
        const RequestPolicy limited = RequestPolicy::oneAttempt().withTimeout(2000);
        QCOMPARE(limited.timeoutMs, 2000);
        QCOMPARE(limited.session.requestTimeoutMs, 2000);
        QCOMPARE(limited.session.resourceTimeoutMs, 2000);
        // Where data keeps coming, a whole transfer still ends in the end.
        QCOMPARE(RequestPolicy::oneAttempt().onDefaultSession().session.resourceTimeoutMs,
                 RequestPolicy::kLongestTransferMs);
        // withLargeReply lengthens only the whole-transfer time-out and raises the byte limit; the
        // per-request time-out stays the same as retrying's.
        const RequestPolicy longList = RequestPolicy::retrying().withLargeReply();
        QCOMPARE(longList.session.resourceTimeoutMs, RequestPolicy::kLargeReplyTransferMs);
        QCOMPARE(longList.session.requestTimeoutMs, RequestPolicy::retrying().session.requestTimeoutMs);
        QCOMPARE(longList.replyLimitBytes, RequestPolicy::kLargeReplyLimitBytes);

        FakeBackend::Reply silent = status(200);
        silent.delayMs = 10'000;
        m_backend.on("GET", QStringLiteral("/silent"), silent);
        QElapsedTimer clock;
        clock.start();
        // Even with replyAsIs a time-out is an error, since there is no reply to hand back, and it
        // comes through as a transport error.
        const auto outcome = settleTask(BackendRoutes::send("GET", *BackendRoutes::createURL(QStringLiteral("/silent")),
                                                            std::nullopt, RequestPolicy::oneAttempt().withTimeout(500).replyAsIs()));
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(outcome.errorAs<TransportError>()->code(), TransportError::TimedOut);
    }

    // A body read from a device goes out whole, with its length, and again
    // from its start on every attempt.
    void streamedBodyIsSentWholeOnEveryAttempt()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        // 300000 bytes of a pattern repeating every 253 values, so a lost, repeated or reordered
        // block shows up in the comparison.
        QByteArray bytes(300'000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 253);
        QCOMPARE(file.write(bytes), bytes.size());
        QVERIFY(file.flush());
        // The device is shared with the route, and the retry has to read it again from its start.
        auto device = std::make_shared<QFile>(file.fileName());
        QVERIFY(device->open(QIODevice::ReadOnly));

        // The 503 forces a second attempt, which must send the whole body again.
        m_backend.onSequence("POST", QStringLiteral("/stream"), {status(503), status(200)});
        const HttpResponse response = waitForTask(BackendRoutes::sendStreaming(
            "POST", *BackendRoutes::createURL(QStringLiteral("/stream")), device, RequestPolicy::retrying()));
        QCOMPARE(response.statusCode, 200);
        const QList<FakeBackend::Request> requests = m_backend.requestsTo(QStringLiteral("/stream"));
        QCOMPARE(requests.size(), 2);
        for (const FakeBackend::Request &request : requests) {
            // Each attempt announces the full length of 300000 bytes.
            QCOMPARE(request.header("Content-Length"), QByteArray::number(bytes.size()));
            QVERIFY(request.body == bytes);
        }
    }

    // URLs join base and endpoint as text; query items replace the endpoint's query.
    void urlsJoinAsText()
    {
        // Base and endpoint are joined as plain text with no slash added, so /api plus tasks gives
        // /apitasks.
        QCOMPARE(BackendRoutes::urlOn(QStringLiteral("http://h:1/api"), QStringLiteral("tasks"))->toString(),
                 QStringLiteral("http://h:1/apitasks"));
        LogCapture capture;
        // A base with a blank in its host yields no URL and logs the text that failed.
        QVERIFY(!BackendRoutes::urlOn(QStringLiteral("http://bad host"), QStringLiteral("/apps")));
        QCOMPARE(capture.linesContaining(QStringLiteral("Failed to construct backend URL: http://bad host/apps")).size(), 1);

        // Query items replace the endpoint's own ?old=1. A blank becomes %20 and & becomes %26,
        // and an item with no value appears as a bare name.
        const auto url = BackendRoutes::createURL(QStringLiteral("/chat?old=1"),
                                                  {{QStringLiteral("q"), QStringLiteral("a b&c")},
                                                   {QStringLiteral("flag"), std::nullopt}});
        QVERIFY(url);
        QCOMPARE(url->toString(QUrl::FullyEncoded), m_backend.baseUrl() + QStringLiteral("/chat?q=a%20b%26c&flag"));
    }

    // The one URL builder: a base's own path stays in front or is replaced,
    // and query names and values are escaped one way in both modes.
    void urlBuilderModes_data()
    {
        using Mode = BackendRoutes::BasePath;
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withQuery");
        QTest::addColumn<QList<QueryItem>>("query");
        QTest::addColumn<QString>("expected"); // empty: no URL

        const QList<QueryItem> none;
        // These characters would otherwise split or change the query, so each is percent-escaped
        // (+ as %2B, / as %2F, ? as %3F), and the valueless flag stays bare.
        const QList<QueryItem> awkward{{u"q"_s, u"a b+c&d=e/f?"_s}, {u"flag"_s, std::nullopt}};
        const QString awkwardText = u"q=a%20b%2Bc%26d%3De%2Ff%3F&flag"_s;

        QTest::newRow("kept: base path in front") << Mode::KeptInFront << u"http://h:1/api"_s << u"/tasks"_s << false
                                                  << none << u"http://h:1/api/tasks"_s;
        QTest::newRow("kept: joined as text") << Mode::KeptInFront << u"http://h:1/api"_s << u"tasks"_s << false
                                              << none << u"http://h:1/apitasks"_s;
        // With no item list the path's own query is kept; with one, as in the next row, the items
        // replace it.
        QTest::newRow("kept: path's own query stays") << Mode::KeptInFront << u"http://h:1"_s << u"/chat?old=1"_s
                                                      << false << none << u"http://h:1/chat?old=1"_s;
        QTest::newRow("kept: items replace the path's query")
            << Mode::KeptInFront << u"http://h:1"_s << u"/chat?old=1"_s << true << awkward
            << u"http://h:1/chat?"_s + awkwardText;
        // A path holding a .. segment gives no URL.
        QTest::newRow("kept: dot segment") << Mode::KeptInFront << u"http://h:1"_s << u"/tasks/../users"_s << false
                                           << none << QString();
        QTest::newRow("kept: no URL") << Mode::KeptInFront << u"http://bad host"_s << u"/apps"_s << false << none
                                      << QString();
        // Replaced mode drops the base's path and query but keeps scheme and host; an empty item
        // list adds no "?".
        QTest::newRow("replaced: base path and query go")
            << Mode::Replaced << u"https://api.example.com/api?x=1"_s << u"/users/profile"_s << true << none
            << u"https://api.example.com/users/profile"_s;
        // The base's port and fragment survive replacement, and the fragment follows the new
        // query.
        QTest::newRow("replaced: port and fragment stay")
            << Mode::Replaced << u"https://api.example.com:8443/api?x=1#top"_s << u"/users/username/availability"_s
            << true << awkward << u"https://api.example.com:8443/users/username/availability?"_s + awkwardText + u"#top"_s;
        QTest::newRow("replaced: no URL") << Mode::Replaced << u"http://exa mple.com"_s << u"/users/profile"_s << true
                                          << none << QString();
    }

    void urlBuilderModes()
    {
        QFETCH(BackendRoutes::BasePath, mode);
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(bool, withQuery);
        QFETCH(QList<QueryItem>, query);
        QFETCH(QString, expected);
        LogCapture capture;

        // A query list is passed only when the row asks for one; otherwise the path's own query
        // decides.
        const std::optional<QUrl> url =
            BackendRoutes::backendURL(base, path, withQuery ? std::optional(query) : std::nullopt, mode);

        if (expected.isEmpty()) {
            QVERIFY(!url);
            // A missing URL is always said.
            QCOMPARE(capture.messages(Logger::Level::Error, mode == BackendRoutes::BasePath::Replaced
                                                                ? Logger::Category::Auth
                                                                : Logger::Category::API).size(),
                     1);
            return;
        }
        QVERIFY(url);
        QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
    }

    // The bearer token goes wherever a redirect leads, unless the redirect stays on its origin.
    void redirectsStayOnTheOrigin_data()
    {
        QTest::addColumn<bool>("toOtherOrigin");
        QTest::addColumn<int>("status");

        // 302 and 307 away from the origin are both refused, while 302 and 308 on the same origin
        // are followed.
        QTest::newRow("302 to another origin") << true << 302;
        QTest::newRow("307 to another origin") << true << 307;
        QTest::newRow("302 on the same origin") << false << 302;
        QTest::newRow("308 on the same origin") << false << 308;
    }

    void redirectsStayOnTheOrigin()
    {
        QFETCH(bool, toOtherOrigin);
        QFETCH(int, status);

        // A second fake server stands for the other origin. Its fallback would answer any request,
        // so a zero count proves nothing reached it.
        FakeBackend other;
        QVERIFY(other.start());
        other.setFallback(FakeBackend::Reply::json(200, R"({"text":"elsewhere"})"));
        const QString landing = QStringLiteral("/moved/landing");
        m_backend.on("GET", landing, FakeBackend::Reply::json(200, R"({"text":"hi"})"));
        const QByteArray target = (toOtherOrigin ? other.baseUrl() : m_backend.baseUrl()).toUtf8() + landing.toUtf8();
        m_backend.on("GET", QStringLiteral("/moved"), FakeBackend::Reply::redirect(status, target));

        const auto outcome = settleTask(BackendRoutes::performGET<Greeting>(QStringLiteral("/moved")));
        // A refused redirect is not retried. (A followed one may be sent twice
        // when Qt resends on a keep-alive connection the server just closed.)
        if (toOtherOrigin)
            QCOMPARE(m_backend.requestsTo(QStringLiteral("/moved")).size(), 1);
        else
            QVERIFY(!m_backend.requestsTo(QStringLiteral("/moved")).isEmpty());
        if (toOtherOrigin) {
            const auto *error = outcome.errorAs<BackendError>();
            QVERIFY2(error, qPrintable(outcome.errorDescription()));
            QCOMPARE(error->kind(), BackendError::Kind::NetworkError);
            QVERIFY2(outcome.errorDescription().contains(QStringLiteral("another origin")),
                     qPrintable(outcome.errorDescription()));
            // Waits 100 ms so that any late request to the other server would have been counted.
            QTest::qWait(100);
            QCOMPARE(other.requestCount(), 0);
            QVERIFY(m_backend.requestsTo(landing).isEmpty());
        } else {
            QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
            QCOMPARE(outcome.value->text, QStringLiteral("hi"));
            const QList<FakeBackend::Request> landed = m_backend.requestsTo(landing);
            QCOMPARE(landed.size(), 1);
            // A same-origin redirect keeps the bearer token.
            QCOMPARE(landed.first().header("Authorization"), "Bearer " + m_server.token().toUtf8());
        }
    }

    // Only a request that carries credentials is held to its origin; a plain
    // download may still be sent on to a mirror.
    void crossOriginRedirectsDependOnCredentials_data()
    {
        QTest::addColumn<QByteArray>("header");

        QTest::newRow("no credentials") << QByteArray();
        QTest::newRow("bearer token") << QByteArray("Authorization");
        QTest::newRow("project key") << QByteArray("apikey");
    }

    void crossOriginRedirectsDependOnCredentials()
    {
        QFETCH(QByteArray, header);
        FakeBackend other;
        QVERIFY(other.start());
        other.setFallback(FakeBackend::Reply::json(200, R"({"text":"mirror"})"));
        m_backend.on("GET", QStringLiteral("/download"),
                     FakeBackend::Reply::redirect(302, other.baseUrl().toUtf8() + "/file"));

        // Builds the request by hand and sends it on a bare UrlSession with 5000 ms time-outs,
        // bypassing the routes, so only the credential header decides whether the redirect is
        // followed.
        HttpRequest request;
        request.url = QUrl(m_backend.baseUrl() + QStringLiteral("/download"));
        request.timeoutMs = 5000;
        // An Authorization header and an apikey header both count as credentials.
        if (!header.isEmpty())
            request.setHeader(header, "secret");
        const UrlSession session(UrlSession::Configuration{5000, 5000});
        const auto outcome = settleTask(session.send(request));
        // Without credentials the redirect is followed and the mirror is asked once; with them,
        // the send fails as a transport error and the mirror is never asked.
        if (header.isEmpty()) {
            QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
            QCOMPARE(other.requestCount(), 1);
        } else {
            QVERIFY(outcome.errorAs<TransportError>());
            QTest::qWait(100);
            QCOMPARE(other.requestCount(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(RequestCoreTests)
#include "RequestCoreTests.moc"
