/*
 * Tests the process-wide SupabaseClient holder, which reads SUPABASE_URL and SUPABASE_KEY from the
 * environment, builds a service client on them, and logs through Logger. One fake backend serves
 * the whole run; initTestCase puts its URL and the key into the environment, and init clears that
 * project's session store and the recorded requests before each test. Because a holder once made
 * stays fixed, the failing-configuration case runs first, the next makes the holder, and later
 * cases reuse it through shared(). Each test captures the log to count exactly the lines it
 * expects.
 */
#include "FakeBackend.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "Foundation/Config/Env.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Services/SupabaseClient.h"
#include "Platform/Supabase/AuthSessionStore.h"
#include "Platform/Supabase/SupabaseClientError.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Raw bytes placed in SUPABASE_KEY; the holder must report them back as the same text.
const QByteArray projectKey = "anon-key";

using Category = Logger::Category;
using Level = Logger::Level;
using TestSessions::jwtExpiringIn;
using TestSessions::sessionExpiringIn;

// The exact text the holder throws and logs for a bad configuration; an empty key counts as NOT
// SET, while a URL that is set but not valid still shows as SET.
QString configurationMessage(const QString &urlState, const QString &keyState)
{
    return QStringLiteral("Missing required environment variables: SUPABASE_URL and SUPABASE_KEY.\n"
                          "\n"
                          "Please follow one of these methods:\n"
                          "1. Add .env.public and .env.secret files to your Xcode project (see ENV_SETUP.md)\n"
                          "2. Or set them in Xcode Scheme → Run → Arguments → Environment Variables\n"
                          "\n"
                          "Current values:\n"
                          "- SUPABASE_URL: %1\n"
                          "- SUPABASE_KEY: %2")
        .arg(urlState, keyState);
}


} // namespace

// The holder is made once per process and never changes, so the cases that
// must see it unmade run first, in declaration order.
class SupabaseClientTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void unusableConfigurationFailsTheCallerOnly_data();
    void unusableConfigurationFailsTheCallerOnly();
    void madeOnceFromUsableConfiguration();

    void signedOutGivesNothing();
    void signedInGivesSessionAndToken();
    void refreshStoresNewSession();
    void refusedRefreshPassesErrorOn();
    void fromWarnsOnEveryCall();

private:
    // The store the holder's client reads, since that client is built from the same URL through
    // SUPABASE_URL.
    AuthSessionStore &store() const { return AuthSessionStore::forProject(QUrl(m_backend->baseUrl())); }

    std::unique_ptr<FakeBackend> m_backend;
    // Held for the whole run, so the variables set in initTestCase stay in force for every test.
    ScopedEnv m_env;
};

void SupabaseClientTests::initTestCase()
{
    // Only the process environment counts here, never a developer's env files.
    Env::setVars({});
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
    // Set only after the backend starts, because the URL includes the port it was given.
    m_env.set("SUPABASE_URL", m_backend->baseUrl().toUtf8());
    m_env.set("SUPABASE_KEY", projectKey);
}

void SupabaseClientTests::init()
{
    // Each test starts signed out unless it stores a session itself.
    store().clear();
    // The backend is shared across tests, so request counts must be reset for each one.
    m_backend->clearRequests();
}

void SupabaseClientTests::unusableConfigurationFailsTheCallerOnly_data()
{
    QTest::addColumn<std::optional<QByteArray>>("url");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("expectedMessage");

    QTest::newRow("url unset") << std::optional<QByteArray>() << projectKey
                               << configurationMessage(QStringLiteral("NOT SET"), QStringLiteral("SET"));
    QTest::newRow("url not a URL, key empty") << std::optional<QByteArray>("not a url") << QByteArray()
                                              << configurationMessage(QStringLiteral("SET"), QStringLiteral("NOT SET"));
}

void SupabaseClientTests::unusableConfigurationFailsTheCallerOnly()
{
    QFETCH(std::optional<QByteArray>, url);
    QFETCH(QByteArray, key);
    QFETCH(QString, expectedMessage);

    // A local override for this test only, on top of the values set in initTestCase.
    ScopedEnv env;
    if (url)
        env.set("SUPABASE_URL", *url);
    else
        env.unset("SUPABASE_URL");
    env.set("SUPABASE_KEY", key);
    LogCapture log;

    // Each use tries again, fails the same way and says so once; the process
    // carries on, which reaching the end of this test shows.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            SupabaseClient::shared();
            QFAIL("the holder was made from an unusable configuration");
        } catch (const DomainError &error) {
            QCOMPARE(error.domain(), QStringLiteral("SupabaseClient"));
            QCOMPARE(error.description(), expectedMessage);
        }
        // The log keeps it on one line, its line breaks written as "\n".
        QCOMPARE(log.count(Level::Error, Category::Database, Logger::loggableMessage(expectedMessage)), attempt);
    }
    // No attempt reported success, so no holder was made.
    QCOMPARE(log.linesContaining(QStringLiteral("SupabaseClient initialized")).size(), 0);
}

// The first call with a usable configuration makes the holder from the backend's URL and the key,
// logging one Info line.
void SupabaseClientTests::madeOnceFromUsableConfiguration()
{
    LogCapture log;
    SupabaseClient &holder = SupabaseClient::shared();
    QCOMPARE(holder.supabaseUrl(), m_backend->baseUrl());
    QCOMPARE(holder.supabaseKey(), QString::fromLatin1(projectKey));
    QCOMPARE(holder.client().projectUrl(), QUrl(m_backend->baseUrl()));

    // Fixed from now on, whatever the environment says later.
    ScopedEnv later("SUPABASE_URL", "");
    // The second call returns the same object and, as the next checks show, logs nothing more.
    QCOMPARE(&SupabaseClient::shared(), &holder);
    QCOMPARE(log.count(Level::Info, Category::Database, QStringLiteral("SupabaseClient initialized")), 1);
    QCOMPARE(log.lines().size(), 1);
}

// When signed out, both calls resolve to an empty result instead of failing, and each logs one
// Auth error carrying the missing-session text.
void SupabaseClientTests::signedOutGivesNothing()
{
    SupabaseClient &holder = SupabaseClient::shared();
    LogCapture log;

    QCOMPARE(waitForTask(holder.getAccessToken()), std::nullopt);
    QCOMPARE(waitForTask(holder.session()), std::nullopt);

    QCOMPARE(log.count(Level::Error, Category::Auth, QStringLiteral("Failed to get access token: Auth session missing.")),
             1);
    QCOMPARE(log.count(Level::Error, Category::Auth, QStringLiteral("Failed to get session: Auth session missing.")), 1);
    QCOMPARE(log.lines().size(), 2);
    QCOMPARE(holder.client().auth().currentSession(), std::nullopt);
}

void SupabaseClientTests::signedInGivesSessionAndToken()
{
    const AuthSession stored = sessionExpiringIn(3600);
    // Writing to the project store directly is enough, since the holder's client reads the same
    // store.
    store().setSession(stored);
    LogCapture log;

    // The shape the app-integration client reads the session through.
    QCOMPARE(SupabaseClient::shared().client().auth().currentSession()->accessToken, stored.accessToken);
    QCOMPARE(waitForTask(SupabaseClient::shared().getAccessToken()), std::optional<QString>(stored.accessToken));
    QCOMPARE(waitForTask(SupabaseClient::shared().session()), std::optional<AuthSession>(stored));
    QCOMPARE(log.lines().size(), 0);
    // The session has an hour left, so no refresh request is made.
    QCOMPARE(m_backend->requestCount(), 0);
}

// refreshSession refreshes even a session that is still valid, and the new session ends up in the
// shared store.
void SupabaseClientTests::refreshStoresNewSession()
{
    const QString freshToken = jwtExpiringIn(3600);
    m_backend->on("POST", QStringLiteral("/auth/v1/token"),
                  FakeBackend::Reply::json(200, TestSessions::tokenReply(freshToken)));
    store().setSession(sessionExpiringIn(3600));

    const auto outcome = settleTask(SupabaseClient::shared().refreshSession());
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->accessToken, freshToken);
    QCOMPARE(store().session(), outcome.value);
    // No refresh token was passed: the client used the one it holds.
    QCOMPARE(m_backend->requests().value(0).jsonBody().value("refresh_token").toString(),
             QStringLiteral("refresh-old"));
}

// A refused refresh reaches the caller with the server's message unchanged and nothing is logged,
// unlike the signed-out case where errors are logged and turned into empty results.
void SupabaseClientTests::refusedRefreshPassesErrorOn()
{
    m_backend->onRequest("POST", QStringLiteral("/auth/v1/token"), [](const FakeBackend::Request &) {
        return FakeBackend::Reply::json(400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})");
    });
    store().setSession(sessionExpiringIn(3600));
    LogCapture log;

    const auto outcome = settleTask(SupabaseClient::shared().refreshSession());
    QCOMPARE(outcome.errorDescription(), QStringLiteral("Invalid Refresh Token"));
    QCOMPARE(log.lines().size(), 0);
}

// from() logs a deprecation warning on every call, so two calls give two warnings, while storage()
// logs nothing.
void SupabaseClientTests::fromWarnsOnEveryCall()
{
    LogCapture log;
    const PostgrestQueryBuilder first = SupabaseClient::shared().from(QStringLiteral("profiles"));
    SupabaseClient::shared().from(QStringLiteral("profiles"));
    QCOMPARE(first.table(), QStringLiteral("profiles"));
    QCOMPARE(log.count(Level::Warning, Category::Database,
                       QStringLiteral("Direct database access via from() is deprecated. Use backend APIs instead.")),
             2);

    // Dropping the earlier warnings lets the next check count only what storage() logs.
    log.clear();
    QCOMPARE(SupabaseClient::shared().storage(QStringLiteral("avatars")).bucketId(), QStringLiteral("avatars"));
    QCOMPARE(log.lines().size(), 0);
}

// Provides main with a non-GUI application object, so the event loop that network tasks need runs
// without a display.
QTEST_GUILESS_MAIN(SupabaseClientTests)
#include "SupabaseClientTests.moc"
