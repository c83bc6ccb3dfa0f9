/*
 * Tests AppService against a local fake backend. Each test registers canned replies on
 * FakeBackend, runs a service task to completion with waitForTask, then checks the result, the
 * recorded requests (paths, bodies and the bearer header) and the captured log lines. The server
 * starts once in initTestCase, and init signs a session in before every test. Https links go to
 * LinkCatcher, so a connect records the URL instead of opening a browser. init clears the recorded
 * requests and caught links, so each test sees only its own traffic.
 */
#include "API/Backend/AppService.h"
#include "API/Backend/BackendError.h"

#include "BackendTestServer.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QTest>

// Receives the links the service opens instead of a real browser.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to openUrl, in call order; init empties it before each test.
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices finds this slot by the name "openUrl" given in initTestCase, so the name
    // and signature must stay as they are.
    void openUrl(const QUrl &url) { opened.append(url); }
};

class AppServiceTests : public QObject
{
    Q_OBJECT

private:
    // The core reads its base URL once per process, so the server starts before the first request.
    BackendTestServer m_server;
    // Members are built in declaration order, so m_server already exists when this reference is
    // bound; declaring it above m_server would bind to an unbuilt object.
    FakeBackend &m_backend = m_server.backend();
    LinkCatcher m_links;

    // Each call builds a new AppService, so no state carries between calls or tests.
    AppService service() const { return AppService(); }
    // The exact authorization header expected on requests, built from the token of the current
    // sign-in.
    QByteArray bearer() const { return "Bearer " + m_server.token().toUtf8(); }

    // The id "app-1" matches the connect and disconnect routes the tests register.
    static AppItem gmail(bool connected = false)
    {
        return AppItem(QStringLiteral("app-1"), QStringLiteral("gmail"), QStringLiteral("Gmail"), connected,
                       std::nullopt);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // Any https URL the service opens is delivered to m_links.openUrl until cleanupTestCase
        // removes the handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_links, "openUrl");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void init()
    {
        m_backend.clearRequests();
        m_links.opened.clear();
        m_server.signIn();
    }

    void fetchesAppsWithBearerToken()
    {
        m_backend.on("GET", QStringLiteral("/apps"),
                     FakeBackend::Reply::json(200, R"({"apps":[
                        {"app_id":"a","app_name":"gmail","display_name":"Gmail","is_connected":true},
                        {"app_id":"b","app_name":"slack","display_name":"Slack","icon_url":"https:\/\/i\/s.png","is_connected":false}]})"));
        // waitForTask blocks until the task finishes and rethrows its BackendError, which the
        // failure tests rely on.
        const QList<AppItem> apps = waitForTask(service().fetchApps());
        QCOMPARE(apps.size(), 2);
        QCOMPARE(apps.at(0).app_name(), QStringLiteral("gmail"));
        // An entry without icon_url decodes to an empty optional, not an empty string.
        QVERIFY(!apps.at(0).icon_url());
        // The JSON escape "\/" must decode to a plain slash.
        QCOMPARE(apps.at(1).icon_url(), QStringLiteral("https://i/s.png"));
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/apps")).first().header("authorization"), bearer());
    }

    void failsWithoutSession()
    {
        m_server.signOut();
        try {
            waitForTask(service().fetchApps());
            QFAIL("should fail");
        } catch (const BackendError &error) {
            QCOMPARE(error.kind(), BackendError::Kind::NotSignedIn);
        }
        // Zero requests shows the missing session is caught before anything is sent.
        QCOMPARE(m_backend.requestCount(), 0);
    }

    void malformedListFailsAsAWhole()
    {
        m_backend.on("GET", QStringLiteral("/apps"),
                     FakeBackend::Reply::json(200, R"({"apps":[{"app_id":"a","app_name":"g","display_name":"G"}]})"));
        try {
            waitForTask(service().fetchApps());
            QFAIL("should fail");
        } catch (const BackendError &error) {
            QCOMPARE(error.kind(), BackendError::Kind::DecodingFailed);
        }
    }

    void savesApiKeyUnderLowerCasePath()
    {
        // Only the lower-case route is registered, so a request to "/auth/GitHub/save-key" would
        // find no reply.
        m_backend.on("POST", QStringLiteral("/auth/github/save-key"), FakeBackend::Reply::json(200, "{}"));
        LogCapture capture;
        waitForTask(service().saveApiKey(QStringLiteral("GitHub"), QStringLiteral("k-123")));
        const auto sent = m_backend.requestsTo(QStringLiteral("/auth/github/save-key"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent.first().body).object().value(QStringLiteral("api_key")).toString(),
                 QStringLiteral("k-123"));
        QCOMPARE(capture.linesContaining(QStringLiteral("Saved API key for app: GitHub")).size(), 1);
        // The key itself never reaches the log.
        QVERIFY(capture.linesContaining(QStringLiteral("k-123")).isEmpty());
    }

    void disconnectsWithEmptyObject()
    {
        m_backend.on("POST", QStringLiteral("/apps/disconnect/app-1"), FakeBackend::Reply::json(200, R"({"success":true})"));
        LogCapture capture;
        waitForTask(service().disconnectApp(gmail(true)));
        const auto sent = m_backend.requestsTo(QStringLiteral("/apps/disconnect/app-1"));
        QCOMPARE(sent.size(), 1);
        // Disconnect must send the literal body "{}", not an empty body.
        QCOMPARE(sent.first().body, QByteArray("{}"));
        QCOMPARE(sent.first().header("authorization"), bearer());
        QCOMPARE(capture.linesContaining(QStringLiteral("Disconnected app: gmail")).size(), 1);

        // A 404 must throw and must not write the success log line.
        m_backend.on("POST", QStringLiteral("/apps/disconnect/app-2"), FakeBackend::Reply::json(404, "{}"));
        capture.clear();
        const AppItem other(QStringLiteral("app-2"), QStringLiteral("x"), QStringLiteral("X"), true, std::nullopt);
        QVERIFY_THROWS_EXCEPTION(BackendError, waitForTask(service().disconnectApp(other)));
        QVERIFY(capture.linesContaining(QStringLiteral("Disconnected app")).isEmpty());
    }

    void connectOpensTheBackendsLinkWithoutTheToken()
    {
        m_backend.on("GET", QStringLiteral("/apps/connect/app-1"),
                     FakeBackend::Reply::json(200, R"({"redirect_url":"https:\/\/connect.example.com\/start?x=1","connection_id":"c1","app_name":"gmail"})"));
        LogCapture capture;
        waitForTask(service().connectOAuthApp(gmail()));
        QCOMPARE(m_links.opened, QList<QUrl>{QUrl(QStringLiteral("https://connect.example.com/start?x=1"))});
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/apps/connect/app-1")).first().header("authorization"), bearer());
        // The bearer token travels only in the request header, never in the URL handed to the
        // browser.
        QVERIFY(!m_links.opened.first().toString().contains(m_server.token()));
        QCOMPARE(capture.linesContaining(QStringLiteral("Opening connection URL for gmail")).size(), 1);
    }

    void connectFailuresEndInAnErrorLine()
    {
        LogCapture capture;
        m_server.signOut();
        // connectOAuthApp reports failures through the log instead of throwing; a throw here would
        // fail the test.
        waitForTask(service().connectOAuthApp(gmail()));
        QCOMPARE(capture.linesContaining(QStringLiteral("ERROR 📱 APP")).size(), 1);
        QCOMPARE(capture.linesContaining(QStringLiteral("No user token available")).size(), 1);

        m_server.signIn();
        capture.clear();
        // A redirect_url that does not parse as a URL is logged and nothing is opened.
        m_backend.on("GET", QStringLiteral("/apps/connect/app-1"), FakeBackend::Reply::json(200, R"({"redirect_url":"not a url","app_name":"gmail"})"));
        waitForTask(service().connectOAuthApp(gmail()));
        QCOMPARE(capture.linesContaining(QStringLiteral("Invalid connection URL for gmail: not a url")).size(), 1);
        QVERIFY(m_links.opened.isEmpty());
    }

    void isApiKeyAuthIsAlwaysFalse()
    {
        // The result is false whether the app is connected or not.
        QVERIFY(!service().isApiKeyAuth(gmail(true)));
        QVERIFY(!service().isApiKeyAuth(gmail(false)));
    }
};

QTEST_MAIN(AppServiceTests)
#include "AppServiceTests.moc"
