/*
 * Drives the account service against a local fake backend and fake auth server to check how access
 * tokens are restored, cached, refreshed and handed out. Each test starts from an empty session
 * store and a new harness, scripts the auth server's refresh reply, starts the service through the
 * harness, and then reads results from the returned token, the in-memory store for the project URL
 * and the vault that keeps the session on disk. Log lines are captured per test and compared by
 * level and category, so the exact message texts are part of the expected behaviour. The blocking
 * getter is called from a worker thread while the main thread keeps pumping events.
 */
#include "AccountServiceHarness.h"
#include "FakeAuthServer.h"
#include "FakeBackend.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"
#include "Foundation/Config/Env.h"
#include "KestrinShared/Services/SupabaseClient.h"
#include "Platform/Supabase/AuthSessionStore.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace {

// Log prefixes and messages the service emits; the tests append the failure reason to the two
// prefixes and compare whole lines, so any change in wording breaks them.
const QString asyncFailure = QStringLiteral("Failed to get access token async: ");
const QString refreshFailure = QStringLiteral("Failed to refresh session: ");
const QString syncFailure = QStringLiteral("Failed to get access token synchronously - use async method instead");
const QString refreshWarning = QStringLiteral("Access token is expired, attempting refresh");
const QString refreshed = QStringLiteral("Session refreshed successfully");
const QString sseRefresh = QStringLiteral("SSE token needs refresh, scheduling background refresh");
// An upper-case id, used to check that the service reports the user id lower-cased after both a
// restore and a refresh.
const QString upperCaseUserId = QStringLiteral("6F1C2B9E-4A7D-4E0B-9C3A-2D5E8F7A1B4C");

using Category = Logger::Category;
using Level = Logger::Level;
using Reply = FakeBackend::Reply;
using TestSessions::jwtExpiringIn;
using TestSessions::jwtWithClaims;
using TestSessions::sessionExpiringIn;
using TestSessions::sessionWithToken;

// The refusal the auth server gives a refresh token that was already spent.
Reply alreadyUsed()
{
    return Reply::json(400, R"({"code":400,"error_code":"refresh_token_already_used","msg":"Invalid Refresh Token: Already Used"})");
}

// A 200 reply whose connection is closed part-way, so the client sees a transport failure instead
// of an HTTP error status; the session fields in the body only give the reply its shape.
Reply connectionLost()
{
    Reply reply = Reply::json(200, FakeAuthServer::sessionReply(QStringLiteral("x.y.z"), QStringLiteral("r"), QStringLiteral("u")));
    reply.closeMidReply = true;
    return reply;
}

// Used where the failure reason after the prefix is not fixed, as with a dropped connection.
int countStartingWith(const QStringList &messages, const QString &prefix)
{
    return int(std::count_if(messages.begin(), messages.end(), [&](const QString &m) { return m.startsWith(prefix); }));
}

// Outcome of one blocking-getter call: whether it came back within the wait, the token it gave,
// and how long it took measured on the worker thread.
struct BlockingCall
{
    bool returned = false;
    std::optional<QString> token;
    qint64 elapsedMs = 0;
};

// Calls the blocking getter on a worker thread while this (the main) thread
// keeps its event loop running, as it does in the program.
BlockingCall callBlockingGetterOffMainThread(SupabaseService &service)
{
    BlockingCall call;
    // Atomic because the worker writes it while the main thread polls it.
    std::atomic<bool> finished = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        call.token = service.getAccessToken();
        call.elapsedMs = timer.elapsed();
        finished = true;
    }));
    worker->start();
    // qWaitFor keeps processing main-thread events while polling, which the getter's refresh
    // needs, since the store is updated on the main thread; after 15 s it gives up and returned
    // stays false.
    call.returned = QTest::qWaitFor([&] { return finished.load(); }, 15000);
    // Joins the worker in every case, so the lambda's references to call and service stay valid
    // until it has finished.
    worker->wait();
    return call;
}

} // namespace

class SupabaseServiceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void unusableConfigurationGivesNoToken_data();
    void unusableConfigurationGivesNoToken();
    void restoresKeptSession();
    void restoreWithoutUsableKeptSession_data();
    void restoreWithoutUsableKeptSession();

    void asyncGetterRefreshesWhenDue_data();
    void asyncGetterRefreshesWhenDue();
    void asyncGetterFailures_data();
    void asyncGetterFailures();
    void explicitRefresh_data();
    void explicitRefresh();
    void concurrentCallersShareOneRefresh();

    void sseGetterNeverWaits();
    void mainThreadCallDoesNotWait();
    void blockingGetterGivesUpAfterTwoSeconds();
    void blockingGetterFetchesThenAnswersFromCache();

private:
    // The process-wide store keyed by the fake backend's URL, the same URL initTestCase places in
    // SUPABASE_URL.
    AuthSessionStore &store() const { return AuthSessionStore::forProject(projectUrl()); }
    QUrl projectUrl() const { return QUrl(m_backend->baseUrl()); }
    // Reads what the vault holds on disk for this project, which is what the next start of the
    // service would restore.
    std::optional<AuthSession> keptSession() const
    {
        return waitForTask(m_harness->vault()->load(projectUrl()));
    }

    // Lives for the whole test case, so its base URL, and with it the store key, stays the same
    // across tests.
    std::unique_ptr<FakeBackend> m_backend;
    // Rebuilt in every init, so each test scripts its own refresh replies and sees only its own
    // recorded requests.
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<AccountServiceHarness> m_harness;
    // Holds SUPABASE_URL and SUPABASE_KEY for the whole test case; single tests override them with
    // a local ScopedEnv.
    ScopedEnv m_env;
};

void SupabaseServiceTests::initTestCase()
{
    // Only the process environment counts here, never a developer's env files.
    Env::setVars({});
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
    m_env.set("SUPABASE_URL", m_backend->baseUrl().toUtf8());
    m_env.set("SUPABASE_KEY", "anon-key");
}

void SupabaseServiceTests::init()
{
    // The store outlives each harness, so a session left by the previous test is cleared before
    // anything else.
    store().clear();
    m_backend->clearRequests();
    m_auth = std::make_unique<FakeAuthServer>(*m_backend);
    m_harness = std::make_unique<AccountServiceHarness>();
}

void SupabaseServiceTests::cleanup()
{
    // Drops the harness, and with it the service, after each test so the next init starts from
    // nothing.
    m_harness.reset();
}

void SupabaseServiceTests::unusableConfigurationGivesNoToken_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("startWarning");

    // Only the empty-URL and empty-key rows expect a warning at start; note the key row's start
    // warning names SUPABASE_ANON_KEY while its reason names SUPABASE_KEY.
    QTest::newRow("url empty") << QByteArray() << QByteArray("anon-key") << QStringLiteral("SUPABASE_URL is not set")
                               << QStringLiteral("SUPABASE_URL environment variable is empty");
    QTest::newRow("url not a URL") << QByteArray("not a url") << QByteArray("anon-key")
                                   << QStringLiteral("SUPABASE_URL is not a valid URL") << QString();
    QTest::newRow("key empty") << QByteArray("https://project.example") << QByteArray()
                               << QStringLiteral("SUPABASE_KEY is not set")
                               << QStringLiteral("SUPABASE_ANON_KEY environment variable is empty");
}

void SupabaseServiceTests::unusableConfigurationGivesNoToken()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, key);
    QFETCH(QString, reason);
    QFETCH(QString, startWarning);
    ScopedEnv env;
    env.set("SUPABASE_URL", url);
    env.set("SUPABASE_KEY", key);
    LogCapture log;

    // The program keeps running, signed out.
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    // Compares the whole list of Database warnings, so an extra warning at start fails the test as
    // well.
    QCOMPARE(log.messages(Level::Warning, Category::Database), startWarning.isEmpty() ? QStringList() : QStringList{startWarning});
    QCOMPARE(log.count(Level::Info, Category::Auth, QStringLiteral("No existing session found: ") + reason), 1);
    QVERIFY(!service->isAuthenticated());

    // The getter and the explicit refresh both fail with the same configuration reason, each
    // logging it exactly once.
    QCOMPARE(waitForTask(service->getAccessTokenAsync()), std::nullopt);
    QCOMPARE(log.count(Level::Error, Category::Auth, asyncFailure + reason), 1);
    QCOMPARE(waitForTask(service->refreshSessionAsync()), std::nullopt);
    QCOMPARE(log.count(Level::Error, Category::Auth, refreshFailure + reason), 1);
}

void SupabaseServiceTests::restoresKeptSession()
{
    // Kept with an hour left, so the restore needs no refresh and the final check can require that
    // no request reached the backend.
    AuthSession kept = sessionExpiringIn(3600);
    kept.userId = upperCaseUserId;
    kept.email = QStringLiteral("ada@example.com");
    {
        // The vault is written and settled in its own scope before the service starts, so the
        // start reads a finished file.
        const std::unique_ptr<StoredSessionVault> vault = m_harness->vault();
        vault->keep(projectUrl(), kept);
        waitForTask(vault->settled());
    }
    LogCapture log;

    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    QVERIFY(service->isAuthenticated());
    // The id comes back lower-cased although it was kept in upper case.
    QCOMPARE(service->currentUser(), std::optional<AuthUser>(AuthUser(upperCaseUserId.toLower(), kept.email)));
    // The interface reads it as a property.
    QCOMPARE(service->property("currentUser").value<std::optional<AuthUser>>(), service->currentUser());
    QCOMPARE(store().session(), std::optional<AuthSession>(kept));
    // Cached for the callers that never wait.
    QCOMPARE(service->getAccessTokenForSSE(), std::optional<QString>(kept.accessToken));
    // mid(1) skips the first info line, which this test does not pin down.
    QCOMPARE(log.messages(Level::Info, Category::Auth).mid(1),
             (QStringList{QStringLiteral("Existing Supabase session found for user ") + upperCaseUserId.toLower()
                              + QStringLiteral(", restoring authentication"),
                          QStringLiteral("✅ Session restored successfully")}));
    // The e-mail address only at debug: the info log goes to the journal.
    QCOMPARE(log.count(Level::Debug, Category::Auth, QStringLiteral("   Email: ada@example.com")), 1);
    QCOMPARE(m_backend->requestCount(), 0);
}

void SupabaseServiceTests::restoreWithoutUsableKeptSession_data()
{
    QTest::addColumn<QByteArray>("fileContents");
    QTest::addColumn<QString>("warning");

    // Well-formed but kept for a different project, so it is ignored without any warning.
    const QByteArray otherProject =
        R"({"project":"https:\/\/other.example","session":{"access_token":"a","refresh_token":"r","user":{"id":"u"}}})";
    QTest::newRow("nothing kept") << QByteArray() << QString();
    QTest::newRow("kept for another project") << otherProject << QString();
    QTest::newRow("unreadable") << QByteArray("{not json") << QStringLiteral("The kept session cannot be read; not restoring it");
}

void SupabaseServiceTests::restoreWithoutUsableKeptSession()
{
    QFETCH(QByteArray, fileContents);
    QFETCH(QString, warning);
    // An empty row writes no file at all, giving the plain nothing-kept case.
    if (!fileContents.isEmpty()) {
        QFile file(m_harness->vault()->filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContents);
    }
    LogCapture log;

    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    QVERIFY(!service->isAuthenticated());
    QCOMPARE(service->currentUser(), std::nullopt);
    QCOMPARE(store().session(), std::nullopt);
    // Not an error for the user: one info line.
    QCOMPARE(log.count(Level::Info, Category::Auth, QStringLiteral("No existing session found: Auth session missing.")), 1);
    QCOMPARE(log.messages(Level::Warning, Category::Auth), warning.isEmpty() ? QStringList() : QStringList{warning});
    // Checks the raw lines, so an error logged in any category fails the test.
    QCOMPARE(log.linesContaining(QStringLiteral("ERROR")).size(), 0);
}

void SupabaseServiceTests::asyncGetterRefreshesWhenDue_data()
{
    QTest::addColumn<QString>("accessToken");
    // The session's own expiry; rows such as the one-part token keep it at an hour yet still
    // expect a refresh, so the decision rests on the token's exp claim.
    QTest::addColumn<qint64>("clientExpiresIn");
    QTest::addColumn<bool>("refreshes");
    QTest::addColumn<QStringList>("warnings");

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QStringList dueWarning{refreshWarning};
    // An unreadable expiry logs a parse failure and is then treated as due for refresh.
    const QStringList unreadable{QStringLiteral("Failed to parse JWT token expiry"), refreshWarning};

    // This payload's base64url text holds both "-" and "_" and needs padding.
    const QString urlAlphabet = jwtWithClaims({{QStringLiteral("exp"), now + 3600}, {QStringLiteral("n"), QStringLiteral(">>>???")}});
    const QString payload = urlAlphabet.section(u'.', 1, 1);
    // Guards the row below: if jwtWithClaims ever produced a payload without both URL-safe
    // characters or with a length divisible by four, that row would no longer test decoding of
    // unpadded base64url.
    QVERIFY(payload.contains(u'-') && payload.contains(u'_') && payload.size() % 4 != 0);

    // Rows fix the refresh margin at 300 s: 310 s left keeps the token, 300 s or 120 s left
    // refreshes it with one warning.
    QTest::newRow("valid for an hour") << jwtExpiringIn(3600) << qint64(3600) << false << QStringList();
    QTest::newRow("just past the margin") << jwtExpiringIn(310) << qint64(310) << false << QStringList();
    QTest::newRow("fractional exp") << jwtWithClaims({{QStringLiteral("exp"), now + 3600.5}}) << qint64(3600) << false
                                    << QStringList();
    QTest::newRow("url alphabet, unpadded") << urlAlphabet << qint64(3600) << false << QStringList();
    // Header and payload alone are enough to read the expiry; the missing signature part is not
    // rejected.
    QTest::newRow("two parts") << jwtExpiringIn(3600).section(u'.', 0, 1) << qint64(3600) << false << QStringList();
    QTest::newRow("at the margin") << jwtExpiringIn(300) << qint64(300) << true << dueWarning;
    QTest::newRow("two minutes left") << jwtExpiringIn(120) << qint64(120) << true << dueWarning;
    // The client renews a token that has already run out before handing it over.
    QTest::newRow("already expired") << jwtExpiringIn(-10) << qint64(-10) << true << QStringList();
    QTest::newRow("one part") << QStringLiteral("opaque") << qint64(3600) << true
                              << QStringList{QStringLiteral("Invalid JWT token format"), refreshWarning};
    QTest::newRow("no exp claim") << jwtWithClaims({{QStringLiteral("sub"), QStringLiteral("u")}}) << qint64(3600) << true
                                  << unreadable;
    QTest::newRow("exp as text") << jwtWithClaims({{QStringLiteral("exp"), QString::number(now + 3600)}}) << qint64(3600)
                                 << true << unreadable;
    QTest::newRow("payload not JSON") << QStringLiteral("a.bm90IGpzb24.c") << qint64(3600) << true << unreadable;
}

void SupabaseServiceTests::asyncGetterRefreshesWhenDue()
{
    QFETCH(QString, accessToken);
    QFETCH(qint64, clientExpiresIn);
    QFETCH(bool, refreshes);
    QFETCH(QStringList, warnings);

    const QString freshToken = jwtExpiringIn(3600);
    m_auth->onRefresh(Reply::json(200, FakeAuthServer::sessionReply(freshToken, QStringLiteral("refresh-new"), QStringLiteral("user-1"))));
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    // Set after start, so the getter reads the session from the store at call time rather than
    // from a restore.
    store().setSession(sessionWithToken(accessToken, clientExpiresIn));
    LogCapture log;

    const std::optional<QString> token = waitForTask(service->getAccessTokenAsync());
    QCOMPARE(token, std::optional<QString>(refreshes ? freshToken : accessToken));
    QCOMPARE(m_auth->refreshes().size(), refreshes ? 1 : 0);
    // Whichever token was returned, refreshed or not, is the one left in the store.
    QCOMPARE(store().session()->accessToken, *token);
    QCOMPARE(log.messages(Level::Warning, Category::Auth), warnings);
    QCOMPARE(log.linesContaining(QStringLiteral("ERROR")).size(), 0);
}

void SupabaseServiceTests::asyncGetterFailures_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("sessionEnds");

    // With no session the scripted reply is never used: no refresh request is sent and only the
    // missing-session error is logged.
    QTest::newRow("no session") << false << alreadyUsed() << QStringLiteral("Auth session missing.") << false;
    // A refresh token already spent or unknown ends the session; a server fault or a lost
    // connection keeps it.
    QTest::newRow("refresh token already used") << true << alreadyUsed()
                                                << QStringLiteral("Invalid Refresh Token: Already Used") << true;
    QTest::newRow("invalid_grant") << true
                                   << Reply::json(401, R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})")
                                   << QStringLiteral("Refresh Token Not Found") << true;
    // A fault that may pass must not cost the user the session.
    QTest::newRow("server fault") << true << Reply::json(500, R"({"msg":"database unavailable"})")
                                  << QStringLiteral("database unavailable") << false;
    // The reason after the prefix is left open, as it comes from the network layer.
    QTest::newRow("connection lost") << true << connectionLost() << QString() << false;
}

void SupabaseServiceTests::asyncGetterFailures()
{
    QFETCH(bool, signedIn);
    QFETCH(Reply, reply);
    QFETCH(QString, reason);
    QFETCH(bool, sessionEnds);

    m_auth->onRefresh(reply);
    // 120 s left is inside the 300 s margin, so every signed-in row sends exactly one refresh.
    const AuthSession expiring = sessionExpiringIn(120);
    if (signedIn)
        store().setSession(expiring);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    QCOMPARE(service->isAuthenticated(), signedIn);
    LogCapture log;

    QCOMPARE(waitForTask(service->getAccessTokenAsync()), std::nullopt);
    const QStringList errors = log.messages(Level::Error, Category::Auth);
    QCOMPARE(errors.size(), 1);
    // Rows with a fixed reason compare the whole message; the prefix count below covers the
    // lost-connection row.
    if (!reason.isEmpty())
        QCOMPARE(errors.first(), asyncFailure + reason);
    QCOMPARE(countStartingWith(errors, asyncFailure), 1);
    QCOMPARE(log.count(Level::Warning, Category::Auth, refreshWarning), signedIn ? 1 : 0);
    QCOMPARE(m_auth->refreshes().size(), signedIn ? 1 : 0);

    const bool stillSignedIn = signedIn && !sessionEnds;
    // On failures that keep the session, the store still holds the expiring session unchanged; on
    // refusals it is cleared.
    QCOMPARE(store().session(), stillSignedIn ? std::optional<AuthSession>(expiring) : std::nullopt);
    QCOMPARE(service->isAuthenticated(), stillSignedIn);
    QCOMPARE(service->getAccessTokenForSSE().has_value(), stillSignedIn);
    // The vault mirrors the store in both outcomes, so a refusal also removes the kept session.
    QCOMPARE(keptSession(), store().session());
}

void SupabaseServiceTests::explicitRefresh_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("staysSignedIn");

    const QString freshToken = jwtExpiringIn(3600);
    // The granted reply carries the upper-case id, so the lower-casing is checked after a refresh
    // too.
    const Reply granted = Reply::json(
        200, FakeAuthServer::sessionReply(freshToken, QStringLiteral("refresh-new"), upperCaseUserId, QStringLiteral("ada@example.com")));
    QTest::newRow("granted") << true << granted << true << true;
    QTest::newRow("refused") << true << alreadyUsed() << false << false;
    QTest::newRow("server fault") << true << Reply::json(503, R"({"msg":"try later"})") << false << true;
    QTest::newRow("connection lost") << true << connectionLost() << false << true;
    // Even a granted reply cannot help without a session: the refresh fails without sending
    // anything worth keeping.
    QTest::newRow("no session") << false << granted << false << false;
}

void SupabaseServiceTests::explicitRefresh()
{
    QFETCH(bool, signedIn);
    QFETCH(Reply, reply);
    QFETCH(bool, succeeds);
    QFETCH(bool, staysSignedIn);

    m_auth->onRefresh(reply);
    AuthSession current = sessionExpiringIn(3600);
    // Stored with the lower-case id, so userBefore equals the user after refresh only if the
    // refresh lower-cases the id as well.
    current.userId = upperCaseUserId.toLower();
    current.email = QStringLiteral("ada@example.com");
    if (signedIn)
        store().setSession(current);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    const std::optional<AuthUser> userBefore = service->currentUser();
    LogCapture log;

    const std::optional<QString> token = waitForTask(service->refreshSessionAsync());
    QCOMPARE(token.has_value(), succeeds);
    QCOMPARE(log.count(Level::Info, Category::Auth, refreshed), succeeds ? 1 : 0);
    QCOMPARE(countStartingWith(log.messages(Level::Error, Category::Auth), refreshFailure), succeeds ? 0 : 1);
    QCOMPARE(service->isAuthenticated(), staysSignedIn);
    // A success caches the new token, a kept session still gives its old token, and an ended
    // session gives none.
    QCOMPARE(service->getAccessTokenForSSE(),
             succeeds ? token : (staysSignedIn ? std::optional<QString>(current.accessToken) : std::nullopt));
    if (staysSignedIn) {
        // One form of the id after a restore and a refresh alike.
        QCOMPARE(service->currentUser(), userBefore);
        QCOMPARE(service->currentUser()->id(), upperCaseUserId.toLower());
    } else {
        QCOMPARE(service->currentUser(), std::nullopt);
    }
    QCOMPARE(store().session().has_value(), staysSignedIn);
    // The rotated refresh token is what the next start must use.
    QCOMPARE(keptSession(), store().session());
}

void SupabaseServiceTests::concurrentCallersShareOneRefresh()
{
    const QString freshToken = jwtExpiringIn(3600);
    Reply slow = Reply::json(200, FakeAuthServer::sessionReply(freshToken, QStringLiteral("refresh-2"), QStringLiteral("user-1")));
    // The 300 ms delay keeps the first refresh in flight while the other two callers start.
    slow.delayMs = 300;
    m_auth->onRefresh(slow);
    store().setSession(sessionExpiringIn(120));
    SupabaseService *service = m_harness->start();
    QVERIFY(service);

    // The stream's refresh, a backend call's getter and the shared module's
    // client, all while the first refresh is on its way.
    QCoro::Task<std::optional<QString>> explicitRefresh = service->refreshSessionAsync();
    QCoro::Task<std::optional<QString>> getter = service->getAccessTokenAsync();
    QCoro::Task<AuthSession> sharedClient = SupabaseClient::shared().refreshSession();
    // Each of the three callers, including the shared client, gets the token from the single
    // reply.
    QCOMPARE(waitForTask(std::move(explicitRefresh)), std::optional<QString>(freshToken));
    QCOMPARE(waitForTask(std::move(getter)), std::optional<QString>(freshToken));
    QCOMPARE(waitForTask(std::move(sharedClient)).accessToken, freshToken);

    const QList<FakeBackend::Request> requests = m_auth->refreshes();
    // Only one request reached the server, carrying the refresh token of the original session.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].jsonBody().value("refresh_token").toString(), QStringLiteral("refresh-old"));

    // Once it is over, the next refresh goes out with the rotated token.
    QVERIFY(waitForTask(service->refreshSessionAsync()));
    QCOMPARE(m_auth->refreshes().size(), 2);
    QCOMPARE(m_auth->refreshes()[1].jsonBody().value("refresh_token").toString(), QStringLiteral("refresh-2"));
}

void SupabaseServiceTests::sseGetterNeverWaits()
{
    const QString freshToken = jwtExpiringIn(3600);
    m_auth->onRefresh(Reply::json(200, FakeAuthServer::sessionReply(freshToken, QStringLiteral("refresh-new"), QStringLiteral("user-1"))));
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    LogCapture log;

    // Nothing cached: nothing to hand out, nothing scheduled.
    QCOMPARE(service->getAccessTokenForSSE(), std::nullopt);
    QCOMPARE(log.count(Level::Warning, Category::Auth, QStringLiteral("No cached token available for SSE")), 1);

    // An expiring token (restored as it was kept) comes back as it is, and
    // each call schedules a refresh.
    const AuthSession expiring = sessionExpiringIn(120);
    store().setSession(expiring);
    // Restarting makes the service pick up the expiring session as it was stored.
    m_harness->stop();
    service = m_harness->start();
    QVERIFY(service);
    log.clear();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(service->getAccessTokenForSSE(), std::optional<QString>(expiring.accessToken));
    QCOMPARE(service->getAccessTokenForSSE(), std::optional<QString>(expiring.accessToken));
    // Both calls return within 100 ms, so neither waits for the network.
    QVERIFY(timer.elapsed() < 100);
    QCOMPARE(log.count(Level::Info, Category::Auth, sseRefresh), 2);
    // Nothing has been sent yet: the refresh is only scheduled during the call.
    QCOMPARE(m_backend->requestCount(), 0);

    // Scheduled side by side, the two share one request.
    QTRY_COMPARE(log.count(Level::Info, Category::Auth, refreshed), 2);
    QCOMPARE(m_auth->refreshes().size(), 1);
    // Once the scheduled refresh lands, the cached token is the new one.
    QCOMPARE(service->getAccessTokenForSSE(), std::optional<QString>(freshToken));
}

void SupabaseServiceTests::mainThreadCallDoesNotWait()
{
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    // Stored after start, so nothing has been loaded into the cache the getter reads from.
    store().setSession(sessionExpiringIn(3600));
    LogCapture log;
    QElapsedTimer timer;
    timer.start();

    // Nothing is cached yet, and waiting here would deadlock: it answers nothing at once.
    QCOMPARE(service->getAccessToken(), std::nullopt);
    // Returns well within 500 ms, well before any refresh could be answered.
    QVERIFY(timer.elapsed() < 500);
    QCOMPARE(log.linesContaining(QStringLiteral("called on the main thread")).size(), 1);
    // The main-thread call sends no request at all.
    QCOMPARE(m_backend->requestCount(), 0);
}

void SupabaseServiceTests::blockingGetterGivesUpAfterTwoSeconds()
{
    Reply late = Reply::json(500, R"({"msg":"too late"})");
    // Answered only after 5 s, longer than the getter is willing to wait.
    late.delayMs = 5000;
    m_auth->onRefresh(late);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    store().setSession(sessionExpiringIn(120));
    LogCapture log;

    const BlockingCall call = callBlockingGetterOffMainThread(*service);
    QVERIFY(call.returned);
    QCOMPARE(call.token, std::nullopt);
    // The window from 1900 to 3500 ms brackets the two-second limit with room for scheduling
    // delays; the elapsed time is printed on failure.
    QVERIFY2(call.elapsedMs >= 1900 && call.elapsedMs < 3500, qPrintable(QString::number(call.elapsedMs)));
    QCOMPARE(log.count(Level::Warning, Category::Auth, syncFailure), 1);

    // The fetch left behind ends on its own once the server answers.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(Level::Error, Category::Auth, asyncFailure + QStringLiteral("too late")), 1, 8000);
}

void SupabaseServiceTests::blockingGetterFetchesThenAnswersFromCache()
{
    const QString freshToken = jwtExpiringIn(3600);
    m_auth->onRefresh(Reply::json(200, FakeAuthServer::sessionReply(freshToken, QStringLiteral("refresh-new"), QStringLiteral("user-1"))));
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    store().setSession(sessionExpiringIn(120));
    QThread *fetchThread = nullptr;
    // A direct connection records the thread that actually updates the store.
    const QMetaObject::Connection watch = connect(
        &store(), &AuthSessionStore::sessionChanged, this, [&] { fetchThread = QThread::currentThread(); },
        Qt::DirectConnection);
    LogCapture log;

    const BlockingCall fetched = callBlockingGetterOffMainThread(*service);
    disconnect(watch);
    QVERIFY(fetched.returned);
    QCOMPARE(fetched.token, std::optional<QString>(freshToken));
    QCOMPARE(log.count(Level::Warning, Category::Auth, refreshWarning), 1);
    // The store is updated on the main thread, not on the worker that called the getter.
    QCOMPARE(fetchThread, QThread::currentThread());
    QCOMPARE(store().session()->accessToken, freshToken);

    // Now the token is cached and good for an hour: no session, no request, no wait.
    store().clear();
    m_backend->clearRequests();
    log.clear();
    const BlockingCall cached = callBlockingGetterOffMainThread(*service);
    QVERIFY(cached.returned);
    QCOMPARE(cached.token, std::optional<QString>(freshToken));
    QVERIFY(cached.elapsedMs < 100);
    QCOMPARE(m_backend->requestCount(), 0);
    // A cached answer logs nothing at all.
    QCOMPARE(log.lines().size(), 0);
}

// Runs with a core application only; no GUI is needed for these tests.
QTEST_GUILESS_MAIN(SupabaseServiceTests)
#include "SupabaseServiceTests.moc"
