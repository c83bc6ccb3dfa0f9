/*
 * Checks the Google sign-in flow of the account service against a fake backend: building the PKCE
 * authorize address, taking the browser's callback, exchanging the code for a session, and signing
 * out. Browser launches are captured by routing http addresses to a LinkCatcher, so each sign-in's
 * address can be inspected and no browser opens. Each test clears the project's session store,
 * builds a new fake auth server and harness, and reads the outcome from the service, the store,
 * the vault, the fake server's recorded requests and the captured log. A callback is expected to
 * be taken only while a sign-in started by the service is pending, and only one callback at a
 * time.
 */
#include "AccountServiceHarness.h"
#include "FakeAuthServer.h"
#include "FakeBackend.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "API/Database/SupabaseService.h"
#include "Foundation/Config/Env.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Platform/Supabase/AuthSessionStore.h"
#include "Platform/Supabase/PkceChallenge.h"

#include <QCoro/QCoroTimer>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace {

// Carries its own query with an encoded plus sign, checked later to arrive intact once redirect_to
// is fully decoded.
const QString redirectTarget = QStringLiteral("https://web.example/auth/callback?from=desktop&next=a%2Bb");
// Upper-case on purpose: the service is expected to report it lower-cased.
const QString userId = QStringLiteral("6F1C2B9E-4A7D-4E0B-9C3A-2D5E8F7A1B4C");
const QString email = QStringLiteral("ada@example.com");
const QString callbackFailed = QStringLiteral("OAuth callback failed: ");
// Logged when a callback arrives with no pending sign-in, including a replay after success.
const QString notPending = QStringLiteral("OAuth callback ignored: no sign-in started by this program is pending");
const QString duplicate = QStringLiteral("OAuth callback already processing; ignoring duplicate invocation");

using Category = Logger::Category;
using Level = Logger::Level;
using Reply = FakeBackend::Reply;
using TestSessions::jwtExpiringIn;
using TestSessions::sessionExpiringIn;

// Builds a callback on the program's own scheme carrying only a code.
QUrl callbackWithCode(const QString &code)
{
    return QUrl(QStringLiteral("kestrin://auth-callback?code=") + code);
}

} // namespace

// Receives the addresses the service opens instead of a real browser.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    // Every address handed to openUrl, in order; init clears it before each test.
    QList<QUrl> opened;

public Q_SLOTS:
    // Must be a slot, since setUrlHandler invokes it by name.
    void openUrl(const QUrl &url) { opened.append(url); }
};

class SupabaseSignInTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void signInOpensGooglePkceAddress();
    void signInNeedsHttpsRedirectTarget_data();
    void signInNeedsHttpsRedirectTarget();
    void callbackCompletesPendingSignIn();
    void callbackTakenOnlyWhileSignInPending();
    void duplicateCallbackIsIgnored();
    void failedCallbacks_data();
    void failedCallbacks();
    void secretsNeverReachTheLog();
    void signOut_data();
    void signOut();

private:
    AuthSessionStore &store() const { return AuthSessionStore::forProject(projectUrl()); }
    QUrl projectUrl() const { return QUrl(m_backend->baseUrl()); }
    // Starts a sign-in and gives the address the browser was sent to.
    QUrl startSignIn(SupabaseService &service);
    // Scripts the next code exchange to grant a session with refresh token refresh-1 and the test
    // user; a delay keeps the exchange in flight.
    void scriptGrantedExchange(const QString &accessToken, int delayMs = 0);

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<AccountServiceHarness> m_harness;
    // Registered as the http handler for the whole test case, so it must outlive every test.
    LinkCatcher m_links;
    ScopedEnv m_env;
};

void SupabaseSignInTests::initTestCase()
{
    Env::setVars({});
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
    m_env.set("SUPABASE_URL", m_backend->baseUrl().toUtf8());
    m_env.set("SUPABASE_KEY", "anon-key");
    m_env.set("OAUTH_REDIRECT_URL", redirectTarget.toUtf8());
    // The project plays on plain http here; its sign-in page opens through this handler.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_links, "openUrl");
}

void SupabaseSignInTests::cleanupTestCase()
{
    // Removes the handler so it does not point at m_links after the test object is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void SupabaseSignInTests::init()
{
    store().clear();
    m_backend->clearRequests();
    m_links.opened.clear();
    m_auth = std::make_unique<FakeAuthServer>(*m_backend);
    m_harness = std::make_unique<AccountServiceHarness>();
}

void SupabaseSignInTests::cleanup()
{
    m_harness.reset();
}

QUrl SupabaseSignInTests::startSignIn(SupabaseService &service)
{
    // Returns an empty QUrl unless exactly one address was opened, so callers' validity checks
    // catch both none and several.
    const qsizetype before = m_links.opened.size();
    waitForTask(service.signInWithGoogle());
    return m_links.opened.size() == before + 1 ? m_links.opened.last() : QUrl();
}

void SupabaseSignInTests::scriptGrantedExchange(const QString &accessToken, int delayMs)
{
    Reply reply = Reply::json(200, FakeAuthServer::sessionReply(accessToken, QStringLiteral("refresh-1"), userId, email));
    reply.delayMs = delayMs;
    m_auth->onCodeExchange(reply);
}

void SupabaseSignInTests::signInOpensGooglePkceAddress()
{
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    LogCapture log;

    const QUrl address = startSignIn(*service);
    QVERIFY(address.isValid());
    // The address is the project's authorize endpoint, with everything in the query.
    QCOMPARE(address.adjusted(QUrl::RemoveQuery), QUrl(m_backend->baseUrl() + QStringLiteral("/auth/v1/authorize")));
    const QUrlQuery query(address);
    QCOMPARE(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    QCOMPARE(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded), redirectTarget);
    // The method is expected in lower case.
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
    // 43 base64url characters are the unpadded encoding of a 32-byte SHA-256 digest.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$"))
                .match(query.queryItemValue(QStringLiteral("code_challenge")))
                .hasMatch());
    QCOMPARE(log.count(Level::Info, Category::Auth, QStringLiteral("Opening Google OAuth in default browser")), 1);
    // Nothing changes before the browser comes back.
    QVERIFY(!service->isAuthenticated());
    // No request goes out before the browser comes back.
    QCOMPARE(m_backend->requestCount(), 0);

    // Every sign-in has a challenge of its own.
    const QUrl again = startSignIn(*service);
    QVERIFY(QUrlQuery(again).queryItemValue(QStringLiteral("code_challenge")) != query.queryItemValue(QStringLiteral("code_challenge")));
}

void SupabaseSignInTests::signInNeedsHttpsRedirectTarget_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("reason");

    // The plain-http and non-URL rows share one reason; only an unset variable has its own.
    QTest::newRow("not set") << QByteArray() << QStringLiteral("OAUTH_REDIRECT_URL is not set");
    QTest::newRow("plain http") << QByteArray("http://web.example/auth/callback")
                                << QStringLiteral("OAUTH_REDIRECT_URL is not an https address");
    QTest::newRow("not a URL") << QByteArray("auth callback") << QStringLiteral("OAUTH_REDIRECT_URL is not an https address");
}

void SupabaseSignInTests::signInNeedsHttpsRedirectTarget()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, reason);
    ScopedEnv env("OAUTH_REDIRECT_URL", target);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    LogCapture log;

    // settleTask captures the failure instead of throwing, so its type and text can be checked.
    const TaskOutcome<void> outcome = settleTask(service->signInWithGoogle());
    QVERIFY(outcome.errorAs<DomainError>());
    QCOMPARE(outcome.errorDescription(), reason);
    QCOMPARE(log.count(Level::Error, Category::Auth, QStringLiteral("Google OAuth failed: ") + reason), 1);
    QVERIFY(m_links.opened.isEmpty());

    // No sign-in is pending, so no callback is taken.
    service->handleOAuthCallback(callbackWithCode(QStringLiteral("c")));
    QCOMPARE(log.count(Level::Warning, Category::Auth, notPending), 1);
}

void SupabaseSignInTests::callbackCompletesPendingSignIn()
{
    const QString token = jwtExpiringIn(3600);
    scriptGrantedExchange(token);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    const QString challenge = QUrlQuery(startSignIn(*service)).queryItemValue(QStringLiteral("code_challenge"));
    // Whatever reacts to the sign-in finds the token already cached.
    std::optional<QString> tokenSeenOnSignIn;
    // Connected before the callback, so it runs at the moment authentication changes.
    connect(service, &SupabaseService::isAuthenticatedChanged, this,
            [&] { tokenSeenOnSignIn = service->getAccessTokenForSSE(); });
    QSignalSpy userChanges(service, &SupabaseService::currentUserChanged);
    LogCapture log;

    service->handleOAuthCallback(callbackWithCode(QStringLiteral("the-code")));
    // Polled, since the code exchange completes asynchronously.
    QTRY_VERIFY(service->isAuthenticated());

    const QList<FakeBackend::Request> exchanges = m_auth->codeExchanges();
    QCOMPARE(exchanges.size(), 1);
    // The exchange carries the anon key from SUPABASE_KEY.
    QCOMPARE(exchanges[0].header("apikey"), QByteArray("anon-key"));
    QCOMPARE(exchanges[0].jsonBody().value("auth_code").toString(), QStringLiteral("the-code"));
    // The code is redeemed with the verifier behind the challenge the browser carried.
    QCOMPARE(PkceChallenge::challengeFor(exchanges[0].jsonBody().value("code_verifier").toString()), challenge);

    QCOMPARE(tokenSeenOnSignIn, std::optional<QString>(token));
    // The user changes exactly once for the whole callback.
    QCOMPARE(userChanges.count(), 1);
    QCOMPARE(service->currentUser(), std::optional<AuthUser>(AuthUser(userId.toLower(), email)));
    QCOMPARE(store().session()->accessToken, token);
    // The session is also kept in the vault, matching the store.
    QCOMPARE(waitForTask(m_harness->vault()->load(projectUrl())), store().session());
    // mid(4) skips the first four info lines, which this test does not pin down.
    QCOMPARE(log.messages(Level::Info, Category::Auth).mid(4),
             (QStringList{QStringLiteral("📱 Processing OAuth callback through Supabase SDK..."),
                          QStringLiteral("✅ OAuth session created successfully"),
                          QStringLiteral("   User ID: ") + userId.toLower(),
                          QStringLiteral("🔑 Auth token set: YES"),
                          QStringLiteral("✅ OAUTH SUCCESS: User authenticated - ") + userId.toLower()}));
    // The e-mail address only at debug: the info log goes to the journal.
    QCOMPARE(log.count(Level::Debug, Category::Auth, QStringLiteral("   Email: ") + email), 1);
}

void SupabaseSignInTests::callbackTakenOnlyWhileSignInPending()
{
    scriptGrantedExchange(jwtExpiringIn(3600));
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    LogCapture log;

    // A link this program did not ask for signs no one in.
    service->handleOAuthCallback(callbackWithCode(QStringLiteral("planted")));
    // Gives any wrongly started exchange time to reach the fake server.
    QTest::qWait(50);
    QCOMPARE(log.count(Level::Warning, Category::Auth, notPending), 1);
    QVERIFY(m_auth->codeExchanges().isEmpty());
    QVERIFY(!service->isAuthenticated());

    // Starting a sign-in is what lets the next callback through.
    startSignIn(*service);
    service->handleOAuthCallback(callbackWithCode(QStringLiteral("good")));
    QTRY_VERIFY(service->isAuthenticated());

    // Each sign-in is completed once; a replayed link is ignored.
    service->handleOAuthCallback(callbackWithCode(QStringLiteral("good")));
    QTest::qWait(50);
    // The replayed link counts as a second no-pending warning.
    QCOMPARE(log.count(Level::Warning, Category::Auth, notPending), 2);
    QCOMPARE(m_auth->codeExchanges().size(), 1);
}

void SupabaseSignInTests::duplicateCallbackIsIgnored()
{
    // The 200 ms delay keeps the first exchange in flight when the second callback arrives.
    scriptGrantedExchange(jwtExpiringIn(3600), 200);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    startSignIn(*service);
    LogCapture log;

    service->handleOAuthCallback(callbackWithCode(QStringLiteral("first")));
    service->handleOAuthCallback(callbackWithCode(QStringLiteral("second")));
    QTRY_VERIFY(service->isAuthenticated());

    QCOMPARE(log.count(Level::Warning, Category::Auth, duplicate), 1);
    QCOMPARE(m_auth->codeExchanges().size(), 1);
    // The first callback wins; the second code is never sent.
    QCOMPARE(m_auth->codeExchanges()[0].jsonBody().value("auth_code").toString(), QStringLiteral("first"));
}

void SupabaseSignInTests::failedCallbacks_data()
{
    QTest::addColumn<QUrl>("callback");
    QTest::addColumn<Reply>("exchangeReply");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("exchanges");
    QTest::addColumn<bool>("stillPending");

    // Only the exchange-refused row reaches the server; the others fail before any request.
    const Reply refused =
        Reply::json(400, R"({"error_code":"flow_state_not_found","msg":"invalid flow state, no valid flow state found"})");
    // A provider error ends the pending sign-in and its description becomes the reason.
    QTest::newRow("provider refused") << QUrl(QStringLiteral("kestrin://auth-callback?error=access_denied&error_description=The%20user%20said%20no"))
                                      << refused << QStringLiteral("The user said no") << 0 << false;
    QTest::newRow("no code") << QUrl(QStringLiteral("kestrin://auth-callback")) << refused
                             << QStringLiteral("the callback carries no authorization code") << 0 << true;
    // Tokens in the fragment are not accepted in place of a code; the sign-in stays pending.
    QTest::newRow("implicit tokens only") << QUrl(QStringLiteral("kestrin://auth-callback#access_token=a&refresh_token=r"))
                                          << refused << QStringLiteral("the callback carries no authorization code") << 0
                                          << true;
    QTest::newRow("exchange refused") << callbackWithCode(QStringLiteral("stale")) << refused
                                      << QStringLiteral("invalid flow state, no valid flow state found") << 1 << true;
}

void SupabaseSignInTests::failedCallbacks()
{
    QFETCH(QUrl, callback);
    QFETCH(Reply, exchangeReply);
    QFETCH(QString, reason);
    QFETCH(int, exchanges);
    QFETCH(bool, stillPending);

    m_auth->onCodeExchange(exchangeReply);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    startSignIn(*service);
    LogCapture log;

    service->handleOAuthCallback(callback);
    QTRY_COMPARE(log.count(Level::Error, Category::Auth, callbackFailed + reason), 1);
    QCOMPARE(m_auth->codeExchanges().size(), exchanges);
    QVERIFY(!service->isAuthenticated());
    QCOMPARE(store().session(), std::nullopt);

    // The guard is down again; whether the sign-in can still complete
    // depends on whether it was ended.
    scriptGrantedExchange(jwtExpiringIn(3600));
    service->handleOAuthCallback(callbackWithCode(QStringLiteral("good")));
    if (stillPending) {
        QTRY_VERIFY(service->isAuthenticated());
    } else {
        QTest::qWait(50);
        QCOMPARE(log.count(Level::Warning, Category::Auth, notPending), 1);
        QVERIFY(!service->isAuthenticated());
    }
    // No duplicate warning, so the failed callback released its guard.
    QCOMPARE(log.count(Level::Warning, Category::Auth, duplicate), 0);
}

void SupabaseSignInTests::secretsNeverReachTheLog()
{
    const QString accessToken = jwtExpiringIn(3600);
    const QString rotatedToken = jwtExpiringIn(7200);
    scriptGrantedExchange(accessToken);
    m_auth->onRefresh(Reply::json(200, FakeAuthServer::sessionReply(rotatedToken, QStringLiteral("refresh-SECRET-2"), userId, email)));
    // Captures debug lines as well, so the secret check covers them too.
    LogCapture log(Level::Debug);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    startSignIn(*service);

    // The address has the path /done, a secret code and a secret fragment token.
    service->handleOAuthCallback(QUrl(QStringLiteral("kestrin://auth-callback/done?code=code-SECRET#access_token=tok-SECRET")));
    QTRY_VERIFY(service->isAuthenticated());
    QVERIFY(waitForTask(service->refreshSessionAsync()));
    service->signOut();
    QTRY_VERIFY(!service->isAuthenticated());

    // The info line shows only scheme and host; the path appears at info as a length only and in
    // full at debug.
    QCOMPARE(log.count(Level::Info, Category::Auth, QStringLiteral("🚀🚀🚀 OAUTH CALLBACK RECEIVED: kestrin://auth-callback")), 1);
    QCOMPARE(log.count(Level::Info, Category::Auth, QStringLiteral("   URL Path: 5 chars")), 1);
    QCOMPARE(log.count(Level::Debug, Category::Auth, QStringLiteral("   URL Path: /done")), 1);
    const QString verifier = m_auth->codeExchanges().value(0).jsonBody().value("code_verifier").toString();
    QVERIFY(!verifier.isEmpty());
    // None of the secret markers, the verifier, either access token or the first refresh token
    // appears in any captured line; failing lines are printed.
    for (const QString &secret : {QStringLiteral("SECRET"), verifier, accessToken, rotatedToken, QStringLiteral("refresh-1")})
        QVERIFY2(log.linesContaining(secret).isEmpty(), qPrintable(log.linesContaining(secret).join(u'\n')));
}

void SupabaseSignInTests::signOut_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<qint64>("tokenLifetime");
    // Whether the server ended the session; the user is signed out here either way.
    QTest::addColumn<bool>("serverAgreed");

    // Closes part-way through a 500, giving a transport failure.
    Reply lost = Reply::json(500, R"({"msg":"x"})");
    lost.closeMidReply = true;
    QTest::newRow("accepted") << Reply::text(204, {}) << qint64(3600) << true;
    // A 30 s token is refreshed before the logout, so the logout carries the new token.
    QTest::newRow("token about to run out") << Reply::text(204, {}) << qint64(30) << true;
    // The server no longer knows the session: it is over already.
    QTest::newRow("session already ended") << Reply::json(401, R"({"msg":"invalid JWT"})") << qint64(3600) << true;
    // Server faults and lost connections still sign the user out locally but log one sign-out
    // failure.
    QTest::newRow("server fault") << Reply::json(500, R"({"msg":"database unavailable"})") << qint64(3600) << false;
    QTest::newRow("connection lost") << lost << qint64(3600) << false;
}

void SupabaseSignInTests::signOut()
{
    QFETCH(Reply, reply);
    QFETCH(qint64, tokenLifetime);
    QFETCH(bool, serverAgreed);

    const QString freshToken = jwtExpiringIn(3600);
    m_auth->onRefresh(Reply::json(200, FakeAuthServer::sessionReply(freshToken, QStringLiteral("refresh-new"), userId, email)));
    m_auth->onLogout(reply);
    const AuthSession session = sessionExpiringIn(tokenLifetime);
    store().setSession(session);
    SupabaseService *service = m_harness->start();
    QVERIFY(service);
    QVERIFY(service->isAuthenticated());

    // The recorders stop, and are waited for, before the session ends.
    int stops = 0;
    bool stoppedBeforeLogout = false;
    // The stopper takes 100 ms, so the test can tell whether logout waited for it.
    service->setRecordingStopper([&stops]() -> QCoro::Task<> {
        QTimer timer;
        timer.start(100);
        co_await timer;
        ++stops;
    });
    // Notes whether the stopper had finished when the logout request reached the server.
    connect(m_backend.get(), &FakeBackend::requestReceived, this, [&](const FakeBackend::Request &request) {
        if (request.path == u"/auth/v1/logout")
            stoppedBeforeLogout = stops == 1;
    });
    QStringList changes;
    connect(service, &SupabaseService::currentUserChanged, this, [&] { changes << QStringLiteral("user"); });
    connect(service, &SupabaseService::isAuthenticatedChanged, this, [&] {
        changes << QStringLiteral("authenticated");
        // The token goes last.
        if (service->getAccessTokenForSSE())
            changes << QStringLiteral("token still cached");
    });
    LogCapture log;

    service->signOut();
    // signOut returns before the sign-out has completed.
    QVERIFY(service->isAuthenticated());
    QTRY_COMPARE(log.count(Level::Info, Category::Auth, QStringLiteral("User signed out")), 1);

    QCOMPARE(stops, 1);
    QVERIFY(stoppedBeforeLogout);
    const QList<FakeBackend::Request> logouts = m_auth->logouts();
    QCOMPARE(logouts.size(), 1);
    // The logout asks the server to end the session everywhere.
    QCOMPARE(QUrlQuery(logouts[0].query).queryItemValue(QStringLiteral("scope")), QStringLiteral("global"));
    // The 30 s row expects the refreshed token as bearer; the hour-long rows use the session's own
    // token.
    const QString bearer = tokenLifetime < 60 ? freshToken : session.accessToken;
    QCOMPARE(logouts[0].header("authorization"), "Bearer " + bearer.toUtf8());
    QCOMPARE(log.messages(Level::Info, Category::Auth).mid(0, 2),
             (QStringList{QStringLiteral("Stopping all recordings before logout"), QStringLiteral("All recordings stopped")}));

    QVERIFY(!service->isAuthenticated());
    QVERIFY(!service->currentUser());
    QVERIFY(!store().session().has_value());
    QVERIFY(!waitForTask(m_harness->vault()->load(projectUrl())).has_value());
    // The user is cleared first, then authentication, and the token is still cached when
    // authentication changes.
    QCOMPARE(changes, (QStringList{QStringLiteral("user"), QStringLiteral("authenticated"), QStringLiteral("token still cached")}));
    // The cached token is gone once sign-out is over.
    QCOMPARE(service->getAccessTokenForSSE(), std::nullopt);
    QCOMPARE(log.linesContaining(QStringLiteral("Sign out failed: ")).size(), serverAgreed ? 0 : 1);
}

QTEST_GUILESS_MAIN(SupabaseSignInTests)
#include "SupabaseSignInTests.moc"
