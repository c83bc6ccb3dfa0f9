/*
 * Tests the auth side of the Supabase service client against a local fake HTTP backend that is
 * started fresh for each test. The parsing cases feed JSON straight into AuthSession::fromJson and
 * JsonWebToken::expiry. The client cases build a SupabaseServiceClient on the backend's URL and
 * seed a session through auth().setSession. They then drive a coroutine to its end with settleTask
 * or waitForTask and check both the outcome and the requests the backend recorded. Sessions live
 * in a per-project AuthSessionStore that outlives each client, so clients on the same project URL
 * see one another's sessions and init clears the store first.
 */
#include "FakeBackend.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "Platform/Network/TransportError.h"
#include "Platform/Supabase/AuthSession.h"
#include "Platform/Supabase/AuthSessionStore.h"
#include "Platform/Supabase/JsonWebToken.h"
#include "Platform/Supabase/SupabaseClientError.h"
#include "Platform/Supabase/SupabaseServiceClient.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace {

// The key every client is built with; tests compare it against the apikey header the backend
// received.
const QString projectKey = QStringLiteral("anon-key");

// Wall-clock seconds at the moment of the call, so any expiry expected from it can differ from
// what the code under test computes by the time that passed in between.
qint64 nowSecs()
{
    return QDateTime::currentSecsSinceEpoch();
}

using TestSessions::jwtExpiringAt;
using TestSessions::jwtExpiringIn;
using TestSessions::jwtWithClaims;
using TestSessions::sessionExpiringIn;
using TestSessions::tokenReply;

} // namespace

// Qt Test runs init before and cleanup after each private slot, and each *_data slot supplies the
// rows for the test of the same name.
class SupabaseAuthClientTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readsTokenReply();
    void expiryFallsBackToReplyFields_data();
    void expiryFallsBackToReplyFields();
    void rejectsIncompleteReply_data();
    void rejectsIncompleteReply();
    void readsTokenExpiry_data();
    void readsTokenExpiry();

    void sessionMissingWhenSignedOut();
    void validSessionNeedsNoRequest();
    void expiredSessionIsRefreshedAndShared();
    void refusalKeepsStoredSession_data();
    void refusalKeepsStoredSession();
    void explicitRefreshTokenIsUsed();
    void unreachableServerIsTransportError();
    void refreshTokenStaysWithTheProject_data();
    void refreshTokenStaysWithTheProject();
    void dataAndStorageRequestsCarryTheUserToken();

private:
    // A new client on the backend's base URL; because sessions are held per project, every client
    // made this way within one test shares the same stored session.
    SupabaseServiceClient makeClient() const
    {
        return SupabaseServiceClient(QUrl(m_backend->baseUrl()), projectKey);
    }

    // Owned per test so each test gets its own port; unreachableServerIsTransportError resets it
    // early to get a port nothing listens on.
    std::unique_ptr<FakeBackend> m_backend;
};

void SupabaseAuthClientTests::init()
{
    m_backend = std::make_unique<FakeBackend>();
    // If the server cannot start, the failed check ends init and the test is not run.
    QVERIFY(m_backend->start());
    // Stores outlive a test; a reused port must not inherit an earlier session.
    AuthSessionStore::forProject(QUrl(m_backend->baseUrl())).clear();
}

void SupabaseAuthClientTests::cleanup()
{
    // Destroying the backend stops it; the session store is cleared in init, not here, because the
    // next backend's URL is only known then.
    m_backend.reset();
}

void SupabaseAuthClientTests::readsTokenReply()
{
    const qint64 exp = nowSecs() + 1800;
    // tokenReply wraps the token and refresh token in a reply body that also carries the user
    // object TestSessions builds.
    QJsonObject reply = QJsonDocument::fromJson(tokenReply(jwtExpiringAt(exp), QStringLiteral("r1"))).object();
    // The token's own claim wins over what the reply says beside it.
    reply.insert(QStringLiteral("expires_at"), exp + 999);

    // Expiry is read from the access token's exp claim, so expiresAt must equal exp exactly and
    // not exp + 999.
    const AuthSession session = AuthSession::fromJson(reply);
    QCOMPARE(session.accessToken, jwtExpiringAt(exp));
    QCOMPARE(session.refreshToken, QStringLiteral("r1"));
    QCOMPARE(session.expiresAt.toSecsSinceEpoch(), exp);
    QCOMPARE(session.userId, QStringLiteral("user-1"));
    QCOMPARE(session.email, std::optional<QString>(QStringLiteral("ada@example.com")));
    // A session written by toJson must read back equal, so toJson has to keep every field that
    // fromJson reads.
    QCOMPARE(AuthSession::fromJson(session.toJson()), session);
}

// The access token here is not a JWT, so fromJson cannot take the expiry from it and has to use
// the reply's own fields.
void SupabaseAuthClientTests::expiryFallsBackToReplyFields_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<qint64>("expectedExpiry");
    QTest::addColumn<std::optional<QString>>("expectedEmail");

    const qint64 now = nowSecs();
    const QJsonObject base{{QStringLiteral("access_token"), QStringLiteral("opaque-token")},
                           {QStringLiteral("refresh_token"), QStringLiteral("r")}};
    QJsonObject withExpiresAt = base;
    // expires_at is absolute: now + 100 is expected as is.
    withExpiresAt.insert(QStringLiteral("expires_at"), now + 100);
    withExpiresAt.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u")},
                                                             {QStringLiteral("email"), QString()}});
    QJsonObject withExpiresIn = base;
    // expires_in is relative: 600 means fromJson's own now + 600, which is why the test allows a
    // small difference.
    withExpiresIn.insert(QStringLiteral("expires_in"), 600);
    withExpiresIn.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u")}});

    // An empty e-mail string must give the same empty optional as a missing e-mail.
    QTest::newRow("expires_at, empty e-mail") << withExpiresAt << now + 100 << std::optional<QString>();
    QTest::newRow("expires_in, no e-mail") << withExpiresIn << now + 600 << std::optional<QString>();
}

void SupabaseAuthClientTests::expiryFallsBackToReplyFields()
{
    QFETCH(QJsonObject, reply);
    QFETCH(qint64, expectedExpiry);
    QFETCH(std::optional<QString>, expectedEmail);

    const AuthSession session = AuthSession::fromJson(reply);
    // The two seconds of slack cover the time between the data function taking now and fromJson
    // taking its own for the expires_in row.
    QVERIFY(qAbs(session.expiresAt.toSecsSinceEpoch() - expectedExpiry) <= 2);
    QCOMPARE(session.email, expectedEmail);
}

// Each row lacks one thing fromJson needs: an object at all, an access token, a refresh token, or
// a user, since the token "a" carries no claims to read one from.
void SupabaseAuthClientTests::rejectsIncompleteReply_data()
{
    QTest::addColumn<QJsonValue>("reply");

    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("u")}};
    QTest::newRow("not an object") << QJsonValue(QJsonArray());
    QTest::newRow("no access token") << QJsonValue(QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("r")},
                                                               {QStringLiteral("user"), user}});
    QTest::newRow("no refresh token") << QJsonValue(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a")},
                                                                {QStringLiteral("user"), user}});
    QTest::newRow("no user anywhere") << QJsonValue(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a")},
                                                                {QStringLiteral("refresh_token"), QStringLiteral("r")}});
}

void SupabaseAuthClientTests::rejectsIncompleteReply()
{
    QFETCH(QJsonValue, reply);
    try {
        // The returned value is ignored; only whether it throws matters.
        AuthSession::fromJson(reply);
        QFAIL("an incomplete reply was accepted");
    } catch (const SupabaseClientError &error) {
        QCOMPARE(error.kind(), SupabaseClientError::Kind::InvalidReply);
    }
}

// expiry returns milliseconds, so a fractional exp keeps its fraction: 1700000000.5 gives
// 1700000000500.
void SupabaseAuthClientTests::readsTokenExpiry_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<std::optional<qint64>>("expectedMsecs");

    // This claim's base64url text holds both "-" and "_" and needs padding.
    const QJsonObject urlAlphabet{{QStringLiteral("exp"), 1700000000}, {QStringLiteral("n"), QStringLiteral(">>>???")}};
    const QString urlAlphabetToken = jwtWithClaims(urlAlphabet);
    const QString payload = urlAlphabetToken.section(u'.', 1, 1);
    // Guards the row below: if the helper's encoding changed, that row would no longer test these
    // cases.
    QVERIFY(payload.contains(u'-') && payload.contains(u'_') && payload.size() % 4 != 0);

    const QString threeParts = jwtExpiringAt(1700000000);
    QTest::newRow("whole seconds") << threeParts << std::optional<qint64>(1700000000000);
    QTest::newRow("fraction") << jwtWithClaims({{QStringLiteral("exp"), 1700000000.5}})
                              << std::optional<qint64>(1700000000500);
    QTest::newRow("url alphabet, unpadded") << urlAlphabetToken << std::optional<qint64>(1700000000000);
    // Dropping the third part still works, so the signature part is not needed to read the expiry.
    QTest::newRow("two parts") << threeParts.section(u'.', 0, 1) << std::optional<qint64>(1700000000000);
    // With only the first part there is no payload, so there is no expiry.
    QTest::newRow("one part") << threeParts.section(u'.', 0, 0) << std::optional<qint64>();
    QTest::newRow("payload not JSON") << QStringLiteral("a.bm90IGpzb24.c") << std::optional<qint64>();
    QTest::newRow("payload not base64") << QStringLiteral("a.*!*.c") << std::optional<qint64>();
    QTest::newRow("no exp") << jwtWithClaims({{QStringLiteral("sub"), QStringLiteral("u")}}) << std::optional<qint64>();
    // exp must be a JSON number; the same digits as a string give no expiry.
    QTest::newRow("exp as text") << jwtWithClaims({{QStringLiteral("exp"), QStringLiteral("1700000000")}})
                                 << std::optional<qint64>();
}

void SupabaseAuthClientTests::readsTokenExpiry()
{
    QFETCH(QString, token);
    QFETCH(std::optional<qint64>, expectedMsecs);

    const std::optional<QDateTime> expiry = JsonWebToken::expiry(token);
    // Presence is compared first, and the value only when present, so an empty expectation is
    // never dereferenced.
    QCOMPARE(expiry.has_value(), expectedMsecs.has_value());
    if (expiry)
        QCOMPARE(expiry->toMSecsSinceEpoch(), *expectedMsecs);
}

// With nothing stored, no request is made: currentSession is empty and session() fails with
// SessionMissing instead of trying a refresh.
void SupabaseAuthClientTests::sessionMissingWhenSignedOut()
{
    const SupabaseServiceClient client = makeClient();
    QCOMPARE(client.auth().currentSession(), std::nullopt);

    // settleTask waits for the task and holds either its value or the error it threw, so failures
    // can be checked without a try block.
    const auto outcome = settleTask(client.auth().session());
    QVERIFY(outcome.errorAs<SupabaseClientError>());
    QCOMPARE(outcome.errorAs<SupabaseClientError>()->kind(), SupabaseClientError::Kind::SessionMissing);
    QCOMPARE(outcome.errorDescription(), QStringLiteral("Auth session missing."));
    QCOMPARE(m_backend->requestCount(), 0);
}

// A session with an hour left is handed back as stored, and a request count of zero shows no
// refresh was tried.
void SupabaseAuthClientTests::validSessionNeedsNoRequest()
{
    const SupabaseServiceClient client = makeClient();
    const AuthSession stored = sessionExpiringIn(3600);
    client.auth().setSession(stored);

    const auto outcome = settleTask(client.auth().session());
    QCOMPARE(outcome.value, std::optional<AuthSession>(stored));
    QCOMPARE(m_backend->requestCount(), 0);
}

// The stored session expired ten seconds ago, so session() must refresh it, store the new one
// once, and make it visible to another client of the same project.
void SupabaseAuthClientTests::expiredSessionIsRefreshedAndShared()
{
    const QString freshToken = jwtExpiringIn(3600);
    m_backend->on("POST", QStringLiteral("/auth/v1/token"),
                  FakeBackend::Reply::json(200, tokenReply(freshToken, QStringLiteral("refresh-new"))));

    const SupabaseServiceClient client = makeClient();
    // Another client of the same project, made independently, as the account
    // service and the shared module's holder each make one.
    const SupabaseServiceClient sibling(QUrl(m_backend->baseUrl() + u'/'), projectKey);
    client.auth().setSession(sessionExpiringIn(-10));
    // The spy counts store notifications; a single refresh must emit exactly one.
    QSignalSpy changes(&client.auth().sessionStore(), &AuthSessionStore::sessionChanged);

    const auto outcome = settleTask(client.auth().session());
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->accessToken, freshToken);
    QCOMPARE(outcome.value->refreshToken, QStringLiteral("refresh-new"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(sibling.auth().currentSession(), outcome.value);

    const QList<FakeBackend::Request> requests = m_backend->requestsTo(QStringLiteral("/auth/v1/token"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(QUrlQuery(requests[0].query).queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    QCOMPARE(requests[0].header("apikey"), projectKey.toUtf8());
    // sessionExpiringIn stores "refresh-old" as the refresh token, so the body proves the stored
    // token was sent.
    QCOMPARE(requests[0].jsonBody(), QJsonObject({{QStringLiteral("refresh_token"), QStringLiteral("refresh-old")}}));

    // A different project keeps its own sign-in.
    const SupabaseServiceClient elsewhere(QUrl(QStringLiteral("https://other.invalid")), projectKey);
    QCOMPARE(elsewhere.auth().currentSession(), std::nullopt);
}

// The message is taken from error_description, else from msg, and with an empty body it is built
// from the status.
void SupabaseAuthClientTests::refusalKeepsStoredSession_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<QString>("expectedMessage");

    QTest::newRow("error_description") << FakeBackend::Reply::json(
        400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Refresh Token Not Found"})")
                                       << QStringLiteral("Invalid Refresh Token: Refresh Token Not Found");
    QTest::newRow("msg") << FakeBackend::Reply::json(
        400, R"({"code":400,"error_code":"refresh_token_already_used","msg":"Invalid Refresh Token: Already Used"})")
                         << QStringLiteral("Invalid Refresh Token: Already Used");
    QTest::newRow("no body") << FakeBackend::Reply::text(500, "")
                             << QStringLiteral("The server answered with status 500");
}

// refreshSession with no argument uses the stored refresh token; when the server refuses, the
// error carries kind Refused and the HTTP status, and the expired stored session stays in place.
void SupabaseAuthClientTests::refusalKeepsStoredSession()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(QString, expectedMessage);
    m_backend->on("POST", QStringLiteral("/auth/v1/token"), reply);

    const SupabaseServiceClient client = makeClient();
    const AuthSession stored = sessionExpiringIn(-10);
    client.auth().setSession(stored);

    const auto outcome = settleTask(client.auth().refreshSession());
    QVERIFY(outcome.errorAs<SupabaseClientError>());
    QCOMPARE(outcome.errorAs<SupabaseClientError>()->kind(), SupabaseClientError::Kind::Refused);
    QCOMPARE(outcome.errorAs<SupabaseClientError>()->httpStatus(), reply.status);
    QCOMPARE(outcome.errorDescription(), expectedMessage);
    QCOMPARE(client.auth().currentSession(), std::optional<AuthSession>(stored));
}

// With no stored session, a refresh token passed in is sent as is, and the session in the reply
// becomes the current one.
void SupabaseAuthClientTests::explicitRefreshTokenIsUsed()
{
    m_backend->on("POST", QStringLiteral("/auth/v1/token"),
                  FakeBackend::Reply::json(200, tokenReply(jwtExpiringIn(3600), QStringLiteral("r2"))));
    const SupabaseServiceClient client = makeClient();

    const auto outcome = settleTask(client.auth().refreshSession(QStringLiteral("given-token")));
    QVERIFY(outcome.value);
    QCOMPARE(client.auth().currentSession(), outcome.value);
    // QList::value gives a default request when none was recorded, so a missing request fails the
    // comparison rather than crashing.
    QCOMPARE(m_backend->requests().value(0).jsonBody().value("refresh_token"), QJsonValue(QStringLiteral("given-token")));
}

void SupabaseAuthClientTests::unreachableServerIsTransportError()
{
    // The URL is kept, then the server is destroyed, so the client targets a port with nothing
    // listening.
    const QUrl closedPort(m_backend->baseUrl());
    m_backend.reset();
    const SupabaseServiceClient client(closedPort, projectKey);

    const auto outcome = settleTask(client.auth().refreshSession(QStringLiteral("r")));
    QVERIFY(outcome.error);
    // Failing to connect is reported as a TransportError, not as a SupabaseClientError.
    QVERIFY(outcome.errorAs<TransportError>());
}

// 307 and 308 require the method and body to be resent, which would carry the refresh token along;
// 302 must be refused too.
void SupabaseAuthClientTests::refreshTokenStaysWithTheProject_data()
{
    QTest::addColumn<int>("status");

    QTest::newRow("307") << 307;
    QTest::newRow("308") << 308;
    QTest::newRow("302") << 302;
}

// A redirect off the project's origin would hand the refresh token and the key to another host.
void SupabaseAuthClientTests::refreshTokenStaysWithTheProject()
{
    QFETCH(int, status);
    FakeBackend other;
    QVERIFY(other.start());
    // The second server answers any request with a valid token reply, so following the redirect
    // would store a session with the refresh token "stolen".
    other.setFallback(FakeBackend::Reply::json(200, tokenReply(jwtExpiringIn(3600), QStringLiteral("stolen"))));
    m_backend->on("POST", QStringLiteral("/auth/v1/token"),
                  FakeBackend::Reply::redirect(status, other.baseUrl().toUtf8() + "/auth/v1/token?grant_type=refresh_token"));

    const SupabaseServiceClient client = makeClient();
    const AuthSession stored = sessionExpiringIn(-10);
    client.auth().setSession(stored);

    const auto outcome = settleTask(client.auth().refreshSession(QStringLiteral("secret-refresh")));
    QVERIFY(outcome.error);
    QVERIFY2(outcome.errorAs<TransportError>(), qPrintable(outcome.errorDescription()));
    // Gives a redirected request that was still in flight time to arrive before the other server's
    // count is read.
    QTest::qWait(100);
    QCOMPARE(other.requestCount(), 0);
    // Exactly one request hit the project, so the refresh was neither retried nor followed.
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
    QCOMPARE(client.auth().currentSession(), std::optional<AuthSession>(stored));
}

// Table queries and storage uploads send both the apikey header and the stored access token as a
// Bearer header, and encode names and values so the server receives them unchanged.
void SupabaseAuthClientTests::dataAndStorageRequestsCarryTheUserToken()
{
    m_backend->on("GET", QStringLiteral("/rest/v1/profiles"), FakeBackend::Reply::json(200, R"([{"id":"u1"}])"));
    // The route is registered in its encoded form: the space in "u 1.png" must arrive as %20.
    m_backend->on("POST", QStringLiteral("/storage/v1/object/avatars/users/u%201.png"),
                  FakeBackend::Reply::json(200, R"({"Key":"avatars/users/u 1.png"})"));
    const SupabaseServiceClient client = makeClient();
    const AuthSession stored = sessionExpiringIn(3600);
    client.auth().setSession(stored);

    // Delimiters and "+" in a value must reach the server as the value itself.
    const QString awkward = QStringLiteral("a&b=c+d%e ü");
    // waitForTask returns the task's value directly and, unlike settleTask, is used here only
    // where success is expected.
    const QJsonDocument rows = waitForTask(
        client.from(QStringLiteral("profiles")).select(QStringLiteral("id,name")).eq(QStringLiteral("email"), awkward).execute());
    QCOMPARE(rows.array().size(), 1);

    const FakeBackend::Request query = m_backend->requestsTo(QStringLiteral("/rest/v1/profiles")).value(0);
    // A raw "+" in a query can be read as a space by the server, so the "+" in the value must
    // arrive percent-encoded.
    QVERIFY(!query.query.contains(u'+'));
    const QUrlQuery received(query.query);
    QCOMPARE(received.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded), QStringLiteral("id,name"));
    // An eq filter puts the operator in the value, giving email=eq. followed by the value.
    QCOMPARE(received.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded), QStringLiteral("eq.") + awkward);
    QCOMPARE(query.header("apikey"), projectKey.toUtf8());
    QCOMPARE(query.header("authorization"), "Bearer " + stored.accessToken.toUtf8());

    const QJsonObject upload = waitForTask(
        client.storage(QStringLiteral("avatars")).upload(QStringLiteral("users/u 1.png"), "PNGDATA", QStringLiteral("image/png")));
    QCOMPARE(upload.value("Key").toString(), QStringLiteral("avatars/users/u 1.png"));
    const QList<FakeBackend::Request> uploads = m_backend->requestsTo(QStringLiteral("/storage/v1/object/avatars/users/u%201.png"));
    QCOMPARE(uploads.size(), 1);
    // The upload body is sent as given and its content type comes from the third argument.
    QCOMPARE(uploads[0].body, QByteArray("PNGDATA"));
    QCOMPARE(uploads[0].header("content-type"), QByteArray("image/png"));
    QCOMPARE(uploads[0].header("authorization"), "Bearer " + stored.accessToken.toUtf8());
}

// Provides main with a non-GUI application object, so the event loop that network tasks need runs
// without a display.
QTEST_GUILESS_MAIN(SupabaseAuthClientTests)
#include "SupabaseAuthClientTests.moc"
