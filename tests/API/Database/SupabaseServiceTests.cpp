#include "FakeBackend.h"
#include "WaitForTask.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "TestSessions.h"

#include "API/Database/SupabaseService.h"
#include "KestrinShared/Config/Env.h"
#include "Platform/Supabase/AuthSessionStore.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace {

const QString asyncFailure = QStringLiteral("Failed to get access token async: ");
const QString syncFailure = QStringLiteral("Failed to get access token synchronously - use async method instead");
const QString refreshWarning = QStringLiteral("Access token is expired, attempting refresh");

using Category = Logger::Category;
using Level = Logger::Level;
using TestSessions::jwtExpiringIn;
using TestSessions::jwtWithClaims;
using TestSessions::sessionExpiringIn;
using TestSessions::sessionWithToken;
using TestSessions::tokenReply;

struct BlockingCall
{
    bool returned = false;
    std::optional<QString> token;
    qint64 elapsedMs = 0;
};

// Calls the blocking getter on a worker thread while this (the main) thread
// keeps its event loop running, as it does in the program.
BlockingCall callBlockingGetterOffMainThread()
{
    BlockingCall call;
    std::atomic<bool> finished = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        call.token = SupabaseService::shared().getAccessToken();
        call.elapsedMs = timer.elapsed();
        finished = true;
    }));
    worker->start();
    call.returned = QTest::qWaitFor([&] { return finished.load(); }, 15000);
    worker->wait();
    return call;
}

} // namespace

// The service lives once per process and keeps the last token it handed out,
// which only ever gets fresher; the cases that need no usable cached token
// therefore run first, in declaration order.
class SupabaseServiceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void unusableConfigurationGivesNoToken_data();
    void unusableConfigurationGivesNoToken();
    void noSessionOrRefusalGivesNoToken_data();
    void noSessionOrRefusalGivesNoToken();
    void mainThreadCallDoesNotWait();
    void blockingGetterGivesUpAfterTwoSeconds();
    void blockingGetterFetchesThenAnswersFromCache();
    void asyncGetterRefreshesWhenDue_data();
    void asyncGetterRefreshesWhenDue();

private:
    AuthSessionStore &store() const { return AuthSessionStore::forProject(QUrl(m_backend->baseUrl())); }

    std::unique_ptr<FakeBackend> m_backend;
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
    store().clear();
    m_backend->clearRequests();
    m_backend->onRequest("POST", QStringLiteral("/auth/v1/token"), [](const FakeBackend::Request &) {
        return FakeBackend::Reply::json(400, R"({"msg":"no refresh expected"})");
    });
}

void SupabaseServiceTests::unusableConfigurationGivesNoToken_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("reason");

    QTest::newRow("url empty") << QByteArray() << QByteArray("anon-key") << QStringLiteral("SUPABASE_URL is not set");
    QTest::newRow("url not a URL") << QByteArray("not a url") << QByteArray("anon-key")
                                   << QStringLiteral("SUPABASE_URL is not a valid URL");
    QTest::newRow("key empty") << QByteArray("https://project.example") << QByteArray()
                               << QStringLiteral("SUPABASE_KEY is not set");
}

void SupabaseServiceTests::unusableConfigurationGivesNoToken()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, key);
    QFETCH(QString, reason);
    ScopedEnv env;
    env.set("SUPABASE_URL", url);
    env.set("SUPABASE_KEY", key);
    LogCapture log;

    QCOMPARE(waitForTask(SupabaseService::shared().getAccessTokenAsync()), std::nullopt);
    QCOMPARE(log.count(Level::Error, Category::Auth, asyncFailure + reason), 1);
}

void SupabaseServiceTests::noSessionOrRefusalGivesNoToken_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no session") << false << QStringLiteral("Auth session missing.");
    QTest::newRow("refresh refused") << true << QStringLiteral("Invalid Refresh Token: Already Used");
}

void SupabaseServiceTests::noSessionOrRefusalGivesNoToken()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, reason);
    m_backend->onRequest("POST", QStringLiteral("/auth/v1/token"), [](const FakeBackend::Request &) {
        return FakeBackend::Reply::json(400, R"({"code":400,"msg":"Invalid Refresh Token: Already Used"})");
    });
    const AuthSession expiring = sessionExpiringIn(120);
    if (signedIn)
        store().setSession(expiring);
    LogCapture log;

    QCOMPARE(waitForTask(SupabaseService::shared().getAccessTokenAsync()), std::nullopt);
    QCOMPARE(log.count(Level::Error, Category::Auth, asyncFailure + reason), 1);
    QCOMPARE(log.count(Level::Warning, Category::Auth, refreshWarning), signedIn ? 1 : 0);
    QCOMPARE(m_backend->requestCount(), signedIn ? 1 : 0);
    // A refused refresh does not sign anyone out.
    QCOMPARE(store().session(), signedIn ? std::optional<AuthSession>(expiring) : std::nullopt);
}

void SupabaseServiceTests::mainThreadCallDoesNotWait()
{
    store().setSession(sessionExpiringIn(3600));
    LogCapture log;
    QElapsedTimer timer;
    timer.start();

    // Nothing is cached yet, and waiting here would deadlock: it answers nothing at once.
    QCOMPARE(SupabaseService::shared().getAccessToken(), std::nullopt);
    QVERIFY(timer.elapsed() < 500);
    QCOMPARE(log.linesContaining(QStringLiteral("called on the main thread")).size(), 1);
    QCOMPARE(m_backend->requestCount(), 0);
}

void SupabaseServiceTests::blockingGetterGivesUpAfterTwoSeconds()
{
    m_backend->onRequest("POST", QStringLiteral("/auth/v1/token"), [](const FakeBackend::Request &) {
        FakeBackend::Reply reply = FakeBackend::Reply::json(400, R"({"msg":"too late"})");
        reply.delayMs = 5000;
        return reply;
    });
    store().setSession(sessionExpiringIn(120));
    LogCapture log;

    const BlockingCall call = callBlockingGetterOffMainThread();
    QVERIFY(call.returned);
    QCOMPARE(call.token, std::nullopt);
    QVERIFY2(call.elapsedMs >= 1900 && call.elapsedMs < 3500, qPrintable(QString::number(call.elapsedMs)));
    QCOMPARE(log.count(Level::Warning, Category::Auth, syncFailure), 1);

    // The fetch left behind ends on its own once the server answers.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(Level::Error, Category::Auth, asyncFailure + QStringLiteral("too late")), 1,
                              8000);
}

void SupabaseServiceTests::blockingGetterFetchesThenAnswersFromCache()
{
    const QString freshToken = jwtExpiringIn(3600);
    m_backend->onRequest("POST", QStringLiteral("/auth/v1/token"), [freshToken](const FakeBackend::Request &) {
        return FakeBackend::Reply::json(200, tokenReply(freshToken));
    });
    store().setSession(sessionExpiringIn(120));
    QThread *fetchThread = nullptr;
    const QMetaObject::Connection watch = connect(
        &store(), &AuthSessionStore::sessionChanged, this, [&] { fetchThread = QThread::currentThread(); },
        Qt::DirectConnection);
    LogCapture log;

    const BlockingCall fetched = callBlockingGetterOffMainThread();
    disconnect(watch);
    QVERIFY(fetched.returned);
    QCOMPARE(fetched.token, std::optional<QString>(freshToken));
    QCOMPARE(log.count(Level::Warning, Category::Auth, refreshWarning), 1);
    QCOMPARE(fetchThread, QThread::currentThread());
    QCOMPARE(store().session()->accessToken, freshToken);

    // Now the token is cached and good for an hour: no session, no request, no wait.
    store().clear();
    m_backend->clearRequests();
    log.clear();
    const BlockingCall cached = callBlockingGetterOffMainThread();
    QVERIFY(cached.returned);
    QCOMPARE(cached.token, std::optional<QString>(freshToken));
    QVERIFY(cached.elapsedMs < 100);
    QCOMPARE(m_backend->requestCount(), 0);
    QCOMPARE(log.lines().size(), 0);
}

void SupabaseServiceTests::asyncGetterRefreshesWhenDue_data()
{
    QTest::addColumn<QString>("accessToken");
    QTest::addColumn<qint64>("clientExpiresIn");
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<QStringList>("warnings");

    const QStringList dueWarning{refreshWarning};
    QTest::newRow("valid for an hour") << jwtExpiringIn(3600) << qint64(3600) << false << QStringList();
    QTest::newRow("just past the margin") << jwtExpiringIn(310) << qint64(310) << false << QStringList();
    QTest::newRow("at the margin") << jwtExpiringIn(300) << qint64(300) << true << dueWarning;
    QTest::newRow("two minutes left") << jwtExpiringIn(120) << qint64(120) << true << dueWarning;
    // The client renews a token that has already run out before handing it over.
    QTest::newRow("already expired") << jwtExpiringIn(-10) << qint64(-10) << true << QStringList();
    QTest::newRow("not a JWT") << QStringLiteral("opaque") << qint64(3600) << true
                               << QStringList{QStringLiteral("Invalid JWT token format"), refreshWarning};
    QTest::newRow("no exp claim") << jwtWithClaims({{QStringLiteral("sub"), QStringLiteral("u")}}) << qint64(3600)
                                  << true << QStringList{QStringLiteral("Failed to parse JWT token expiry"), refreshWarning};
}

void SupabaseServiceTests::asyncGetterRefreshesWhenDue()
{
    QFETCH(QString, accessToken);
    QFETCH(qint64, clientExpiresIn);
    QFETCH(bool, refreshed);
    QFETCH(QStringList, warnings);

    const QString freshToken = jwtExpiringIn(3600);
    m_backend->onRequest("POST", QStringLiteral("/auth/v1/token"), [freshToken](const FakeBackend::Request &) {
        return FakeBackend::Reply::json(200, tokenReply(freshToken));
    });
    store().setSession(sessionWithToken(accessToken, clientExpiresIn));
    LogCapture log;

    const std::optional<QString> token = waitForTask(SupabaseService::shared().getAccessTokenAsync());
    QCOMPARE(token, std::optional<QString>(refreshed ? freshToken : accessToken));
    QCOMPARE(m_backend->requestCount(), refreshed ? 1 : 0);
    QCOMPARE(store().session()->accessToken, *token);
    for (const QString &warning : std::as_const(warnings))
        QCOMPARE(log.count(Level::Warning, Category::Auth, warning), 1);
    QCOMPARE(log.linesContaining(QStringLiteral("WARN")).size(), warnings.size());
    QCOMPARE(log.linesContaining(QStringLiteral("ERROR")).size(), 0);
}

QTEST_GUILESS_MAIN(SupabaseServiceTests)
#include "SupabaseServiceTests.moc"
