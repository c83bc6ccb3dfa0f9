/*
 * Tests the AppRoutes calls against a local fake backend. Each test registers a canned reply for
 * one method and path and runs the route coroutine to its end: waitForTask() when a value is
 * expected, settleTask() when an error is expected. It then checks the decoded value or the
 * BackendError kind, the requests the fake backend recorded and the log lines LogCapture
 * collected. The server starts once for the whole class, and the recorded requests are cleared
 * before each test, so request counts only see the current test. Data-driven tests feed several
 * replies through one body via their _data rows.
 */
#include "API/Backend/AppVersionResponse.h"
#include "API/Backend/AppRoutes.h"
#include "API/Backend/ConnectResponse.h"
#include "API/Backend/DisconnectResponse.h"

#include "BackendTestServer.h"
#include "JsonFixtures.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// Camel-case keys with every value as a string, filesize included; `\/` is a JSON escape that
// decodes to '/'. Rows below derive variants with QByteArray::replace.
constexpr auto kVersion = R"({"latestVersion":"2.1.0","minimumVersion":"1.8.0","buildNumber":"210",
    "downloadURL":"https:\/\/example.com\/app.dmg","releaseNotesURL":"https:\/\/example.com\/notes",
    "filesize":"48213000","edSignature":"c2ln"})";

} // namespace

class AppRoutesTests : public QObject
{
    Q_OBJECT

private:
    // Declared before m_backend, so the server exists when the reference below is bound.
    BackendTestServer m_server;
    FakeBackend &m_backend = m_server.backend();

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here stops QTest from running the remaining tests.
        QVERIFY(m_server.start());
    }

    // Clears recorded requests so counts such as sent.size() == 1 only see this test.
    void init() { m_backend.clearRequests(); }

    // --- fetchApps ------------------------------------------------------------

    void fetchAppsListsEveryApp_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("appLines");

        // Two apps, one connected and one not; the expected log lines show the flag as true or
        // false, in reply order.
        QTest::newRow("two") << QByteArray(R"({"apps":[
                {"app_id":"a-1","app_name":"gmail","display_name":"Gmail","is_connected":true},
                {"app_id":"a-2","app_name":"slack","display_name":"Slack","is_connected":false}]})")
                             << QStringList{u"App: gmail (connected: true)"_s, u"App: slack (connected: false)"_s};
        // An empty list must still decode, and it logs "Successfully fetched 0 apps" with no App:
        // lines.
        QTest::newRow("empty") << QByteArray(R"({"apps":[]})") << QStringList{};
    }

    void fetchAppsListsEveryApp()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, appLines);
        m_backend.on("GET", u"/apps"_s, FakeBackend::Reply::json(200, reply));

        LogCapture capture;
        const QList<AppItem> apps = waitForTask(AppRoutes::fetchApps());

        QCOMPARE(apps.size(), appLines.size());
        // Only the two-app row has entries to inspect.
        if (!apps.isEmpty()) {
            QCOMPARE(apps.at(0).app_id(), u"a-1"_s);
            QVERIFY(apps.at(0).is_connected());
            QCOMPARE(apps.at(1).display_name(), u"Slack"_s);
        }
        const auto sent = m_backend.requestsTo(u"/apps"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        QCOMPARE(capture.count(Level::Debug, Category::API, u"Starting app fetch"_s), 1);
        QCOMPARE(capture.count(Level::Debug, Category::API, u"Successfully fetched %1 apps"_s.arg(apps.size())), 1);
        // One line per app, in the order of the reply.
        QCOMPARE(capture.messages(Level::Debug, Category::API).filter(QRegularExpression(u"^App: "_s)), appLines);
        // Each line must appear exactly once, so a repeated log line fails even though the
        // filtered list matched.
        for (const QString &line : appLines)
            QCOMPARE(capture.count(Level::Debug, Category::API, line), 1);
    }

    // The element lacks display_name and is_connected; one bad element rejects the whole reply,
    // with no success log.
    void fetchAppsFailsWithTheCoreError()
    {
        // One app that does not decode fails the whole list.
        m_backend.on("GET", u"/apps"_s,
                     FakeBackend::Reply::json(200, R"({"apps":[{"app_id":"a-1","app_name":"gmail"}]})"));
        LogCapture capture;
        // settleTask() keeps the error instead of failing the test, so its kind can be checked.
        const auto outcome = settleTask(AppRoutes::fetchApps());

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::DecodingFailed);
        QVERIFY(capture.linesContaining(u"Successfully fetched"_s).isEmpty());
    }

    // --- getConnectionLink ------------------------------------------------------

    void getConnectionLinkReturnsTheRedirect_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QByteArray>("reply");

        QTest::newRow("full reply")
            << u"gmail-1"_s << u"/apps/connect/gmail-1"_s
            << QByteArray(R"({"redirect_url":"https:\/\/auth.example.com\/start","connection_id":"c-1","app_name":"gmail"})");
        // connection_id is optional: decoding still succeeds and yields the same redirect.
        QTest::newRow("without connection id")
            << u"gmail-1"_s << u"/apps/connect/gmail-1"_s
            << QByteArray(R"({"redirect_url":"https:\/\/auth.example.com\/start","app_name":"gmail"})");
        // The id keeps its letter case and cannot leave its segment.
        QTest::newRow("id with slash")
            << u"Team/App?x"_s << u"/apps/connect/Team%2FApp%3Fx"_s
            << QByteArray(R"({"redirect_url":"https:\/\/auth.example.com\/start","app_name":"app"})");
    }

    void getConnectionLinkReturnsTheRedirect()
    {
        QFETCH(QString, appId);
        QFETCH(QString, expectedPath);
        QFETCH(QByteArray, reply);
        // The reply is registered only at the expected path, so a wrongly escaped id would not
        // reach it.
        m_backend.on("GET", expectedPath, FakeBackend::Reply::json(200, reply));

        LogCapture capture;
        QCOMPARE(waitForTask(AppRoutes::getConnectionLink(appId)), u"https://auth.example.com/start"_s);

        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        QCOMPARE(sent.first().path, expectedPath);
        // The id must travel in the path; an empty query shows none of it spilled into a query
        // string.
        QVERIFY(sent.first().query.isEmpty());
        // The log shows the id as given, not in its escaped form.
        QCOMPARE(capture.count(Level::Info, Category::App, u"Getting connection link for app_id: "_s + appId), 1);
        QCOMPARE(capture.count(Level::Debug, Category::App, u"Successfully got connection link for app_id: "_s + appId), 1);
        QCOMPARE(capture.count(Level::Debug, Category::App, u"Redirect URL: https://auth.example.com/start"_s), 1);
    }

    // app_name is required: a present redirect_url does not save the reply.
    void getConnectionLinkFailsWithoutAppName()
    {
        m_backend.on("GET", u"/apps/connect/gmail-1"_s,
                     FakeBackend::Reply::json(200, R"({"redirect_url":"https:\/\/auth.example.com\/start"})"));
        LogCapture capture;
        const auto outcome = settleTask(AppRoutes::getConnectionLink(u"gmail-1"_s));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::DecodingFailed);
        QVERIFY(capture.linesContaining(u"Successfully got connection link"_s).isEmpty());
        QVERIFY(capture.linesContaining(u"Redirect URL"_s).isEmpty());
    }

    // --- disconnectApp ----------------------------------------------------------

    void disconnectAppReturnsTheBackendsAnswer_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<Logger::Level>("level");
        QTest::addColumn<QString>("line");

        // Accepted replies log at Debug; declined ones log at Warning and still return false
        // instead of failing.
        QTest::newRow("accepted") << true << Level::Debug << u"Successfully disconnected app with id: gmail-1"_s;
        // A declined disconnection is an answer, not an error.
        QTest::newRow("declined") << false << Level::Warning
                                  << u"App disconnection returned success=false for app_id: gmail-1"_s;
    }

    void disconnectAppReturnsTheBackendsAnswer()
    {
        QFETCH(bool, success);
        QFETCH(Logger::Level, level);
        QFETCH(QString, line);
        m_backend.on("POST", u"/apps/disconnect/gmail-1"_s,
                     FakeBackend::Reply::json(200, success ? R"({"success":true})" : R"({"success":false})"));

        LogCapture capture;
        QCOMPARE(waitForTask(AppRoutes::disconnectApp(u"gmail-1"_s)), success);

        const auto sent = m_backend.requestsTo(u"/apps/disconnect/gmail-1"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // The POST carries an empty JSON object as its body.
        QCOMPARE(sent.first().body, QByteArray("{}"));
        QCOMPARE(capture.count(Level::Info, Category::App, u"Starting app disconnection for app_id: gmail-1"_s), 1);
        QCOMPARE(capture.count(level, Category::App, line), 1);
        // Neither answer counts as a failure.
        QVERIFY(capture.linesContaining(u"Failed to disconnect"_s).isEmpty());
    }

    void disconnectAppFailureIsLoggedAndPassedOn_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<BackendError::Kind>("kind");

        // A 404 gives HttpError with its status code; a 200 reply without the key gives
        // DecodingFailed.
        QTest::newRow("HTTP 404") << FakeBackend::Reply::json(404, "{}") << BackendError::Kind::HttpError;
        QTest::newRow("no success key") << FakeBackend::Reply::json(200, "{}") << BackendError::Kind::DecodingFailed;
    }

    void disconnectAppFailureIsLoggedAndPassedOn()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(BackendError::Kind, kind);
        m_backend.on("POST", u"/apps/disconnect/gmail-1"_s, reply);

        LogCapture capture;
        const auto outcome = settleTask(AppRoutes::disconnectApp(u"gmail-1"_s));

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        if (kind == BackendError::Kind::HttpError)
            QCOMPARE(error->statusCode(), 404);
        // The error line must carry the same description the caller receives, logged once.
        QCOMPARE(capture.count(Level::Error, Category::App, u"Failed to disconnect app gmail-1: "_s + error->description()),
                 1);
        QVERIFY(capture.linesContaining(u"Successfully disconnected"_s).isEmpty());
        // A failure logs neither the accepted nor the declined line.
        QVERIFY(capture.linesContaining(u"success=false"_s).isEmpty());
    }

    void disconnectAppKeepsTheIdInOneSegment()
    {
        // '/' and '?' are percent-encoded, so the id stays one path segment.
        m_backend.on("POST", u"/apps/disconnect/a%2Fb%3Fc"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
        QVERIFY(waitForTask(AppRoutes::disconnectApp(u"a/b?c"_s)));
        QCOMPARE(m_backend.requestsTo(u"/apps/disconnect/a%2Fb%3Fc"_s).size(), 1);
    }

    // --- fetchAppVersion --------------------------------------------------------

    void fetchAppVersionDecodesCamelCaseKeys_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<QString>>("edSignature");

        QTest::newRow("with signature") << QByteArray(kVersion) << std::optional<QString>(u"c2ln"_s);
        // Removing the key together with its leading comma keeps the JSON valid.
        QTest::newRow("without signature")
            << QByteArray(kVersion).replace(R"(,"edSignature":"c2ln")", "") << std::optional<QString>();
    }

    void fetchAppVersionDecodesCamelCaseKeys()
    {
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<QString>, edSignature);
        m_backend.on("GET", u"/version"_s, FakeBackend::Reply::json(200, reply));

        LogCapture capture;
        const AppVersionResponse version = waitForTask(AppRoutes::fetchAppVersion());

        QCOMPARE(version.latestVersion(), u"2.1.0"_s);
        QCOMPARE(version.minimumVersion(), u"1.8.0"_s);
        QCOMPARE(version.buildNumber(), u"210"_s);
        QCOMPARE(version.downloadURL(), u"https://example.com/app.dmg"_s);
        QCOMPARE(version.releaseNotesURL(), u"https://example.com/notes"_s);
        QCOMPARE(version.filesize(), u"48213000"_s);
        // Compared as optionals: an absent key must give nullopt, not an empty string.
        QCOMPARE(version.edSignature(), edSignature);
        QCOMPARE(m_backend.requestsTo(u"/version"_s).first().method, QByteArray("GET"));
        QCOMPARE(capture.count(Level::Debug, Category::API, u"Starting app version fetch"_s), 1);
        QCOMPARE(capture.count(Level::Debug, Category::API, u"Successfully fetched app version: 2.1.0"_s), 1);

        // Encoding writes the same camel-case keys, the signature only when present.
        const QJsonObject encoded = version.toJson();
        // Round trip: toJson() must equal the parsed reply, so in the row without a signature the
        // key is left out rather than written as null.
        QCOMPARE(encoded, parseFixture(reply).toObject());
    }

    void fetchAppVersionFailureIsLoggedAndPassedOn_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<BackendError::Kind>("kind");

        // Snake-case keys are rejected; the decoder only reads camel-case names.
        QTest::newRow("snake-case keys") << FakeBackend::Reply::json(200, R"({"latest_version":"2.1.0",
                "minimum_version":"1.8.0","build_number":"210","download_url":"x","release_notes_url":"y",
                "filesize":"1"})") << BackendError::Kind::DecodingFailed;
        // Dropping the quotes makes filesize a JSON number, which fails because it must be text.
        QTest::newRow("numeric filesize")
            << FakeBackend::Reply::json(200, QByteArray(kVersion).replace(R"("48213000")", "48213000"))
            << BackendError::Kind::DecodingFailed;
        QTest::newRow("HTTP 500") << FakeBackend::Reply::json(500, "{}") << BackendError::Kind::HttpError;
    }

    void fetchAppVersionFailureIsLoggedAndPassedOn()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(BackendError::Kind, kind);
        m_backend.on("GET", u"/version"_s, reply);

        LogCapture capture;
        const auto outcome = settleTask(AppRoutes::fetchAppVersion());

        const BackendError *error = outcome.errorAs<BackendError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        // Version failures log in the API category, while disconnect failures log in App.
        QCOMPARE(capture.count(Level::Error, Category::API, u"Failed to fetch app version: "_s + error->description()), 1);
        QVERIFY(capture.linesContaining(u"Successfully fetched app version"_s).isEmpty());
    }

    // --- Reply records ------------------------------------------------------------

    void appRepliesEncodeTheirKeys()
    {
        // An absent connection id is left out, so only two keys remain.
        const ConnectResponse connect(u"https://x"_s, std::nullopt, u"gmail"_s);
        QCOMPARE(sortedKeys(connect.toJson()), (QStringList{u"app_name"_s, u"redirect_url"_s}));
        // A present connection id survives encoding and decoding.
        const ConnectResponse back = ConnectResponse::fromJson(
            ConnectResponse(u"https://x"_s, u"c-1"_s, u"gmail"_s).toJson());
        QCOMPARE(back.connectionId(), u"c-1"_s);
        QCOMPARE(back.appName(), u"gmail"_s);
        // success is encoded as a JSON boolean.
        QCOMPARE(DisconnectResponse(false).toJson(), QJsonObject({{u"success"_s, false}}));
        // The string "true" is rejected where a boolean is required.
        QVERIFY(decodingFailure<DisconnectResponse>(R"({"success":"true"})"));
    }
};

// Runs with a QCoreApplication only; no GUI is needed.
QTEST_GUILESS_MAIN(AppRoutesTests)
#include "AppRoutesTests.moc"
