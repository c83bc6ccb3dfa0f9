/*
 * Tests BackendClient against FakeBackend, an HTTP server started once for the whole class whose
 * recorded requests are cleared before each test. The client builds URLs by joining its base and a
 * path as text, and builds HttpRequests with a JSON content type and an optional bearer token.
 * performRequest sends them, and waitForTask waits for each one to finish. A 2xx status counts as
 * success; other statuses raise NetworkError of kind HttpError, decode failures raise kind
 * DecodingError and log one API error line, and transport failures come through as TransportError.
 */
#include "Foundation/Config/Env.h"
#include "KestrinShared/API/BackendClient.h"

#include "FakeBackend.h"
#include "LogCapture.h"
#include "Platform/Network/TransportError.h"
#include "ScopedEnv.h"
#include "WaitForTask.h"

#include <QCoro/QCoroTask>
#include <QTest>

namespace {

// A reply record that only needs one required key.
struct Greeting
{
    QString text;

    // If text is missing, requiredString fails, and the client turns that failure into a decoding
    // error.
    static Greeting fromJson(const QJsonValue &value) { return {JsonReader(value).requiredString(QLatin1StringView("text"))}; }
};

} // namespace

class BackendClientTests : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_backend;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_backend.start()); }
    void init() { m_backend.clearRequests(); }

    void baseURLFromConfiguration()
    {
        ScopedEnv env("BACKEND_BASE_URL", "");
        const auto saved = Env::vars();
        // Env's variables are emptied, so only the environment set through ScopedEnv is seen; an
        // empty BACKEND_BASE_URL then gives the default base.
        Env::setVars({});
        QCOMPARE(BackendClient().baseURL(), QStringLiteral("http://localhost:5001"));
        env.set("BACKEND_BASE_URL", "https://api.example.com/");
        QCOMPARE(BackendClient().baseURL(), QStringLiteral("https://api.example.com/"));
        // Nothing is trimmed, so a trailing slash doubles.
        QCOMPARE(BackendClient().createURL(QStringLiteral("/apps"))->toString(),
                 QStringLiteral("https://api.example.com//apps"));
        // A base passed to the constructor, even an empty one, is used as given instead of the
        // configured value.
        QCOMPARE(BackendClient(QString()).baseURL(), QString());
        // Puts Env's variables back for the tests that follow.
        Env::setVars(saved);
    }

    void createURLJoinsAsText()
    {
        const BackendClient client(QStringLiteral("http://h:1/api"));
        // Joining is plain concatenation, so paths must start with a slash to form a separate
        // segment.
        QCOMPARE(client.createURL(QStringLiteral("tasks"))->toString(), QStringLiteral("http://h:1/apitasks"));

        LogCapture capture;
        const BackendClient broken(QStringLiteral("http://bad host"));
        // A joined text that QUrl rejects, here because of the space in the host, gives an empty
        // optional and one logged line naming that text.
        QVERIFY(!broken.createURL(QStringLiteral("/apps")));
        QCOMPARE(capture.linesContaining(QStringLiteral("Failed to construct backend URL: http://bad host/apps")).size(), 1);
    }

    void createURLWithQuery()
    {
        const BackendClient client(QStringLiteral("http://h:1"));
        // The query already in the path is replaced by the given items; a nullopt value writes the
        // key without "=", and the space and & are percent-encoded.
        const auto url = client.createURL(QStringLiteral("/chat?old=1"),
                                          {{QStringLiteral("q"), QStringLiteral("a b&c")},
                                           {QStringLiteral("flag"), std::nullopt}});
        QVERIFY(url);
        QCOMPARE(url->toString(QUrl::FullyEncoded), QStringLiteral("http://h:1/chat?q=a%20b%26c&flag"));
    }

    void createRequestHeaders()
    {
        const BackendClient client(QStringLiteral("http://h:1"));
        const QUrl url(QStringLiteral("http://h:1/x"));

        const HttpRequest plain = client.createRequest(url, "GET");
        // The default timeout is 60000 ms; without a token, no Authorization header is set.
        QCOMPARE(plain.timeoutMs, 60000);
        QCOMPARE(plain.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!plain.header("Authorization"));

        // An empty but present token still yields "Bearer " with nothing after it.
        const HttpRequest empty = client.createRequest(url, "GET", std::nullopt, std::nullopt, QString());
        QCOMPARE(empty.header("Authorization"), QByteArray("Bearer "));

        // A custom Content-Type replaces the JSON default.
        const HttpRequest custom = client.createRequest(url, "POST", QByteArray("x"),
                                                        BackendClient::Headers{{"Content-Type", "text/plain"}},
                                                        QStringLiteral("tok"));
        QCOMPARE(custom.header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(custom.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(custom.body, QByteArray("x"));
    }

    void statusDecidesSuccess_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");

        // Only statuses from 200 to 299 succeed; 300 already fails.
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("300") << 300 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }

    void statusDecidesSuccess()
    {
        QFETCH(int, status);
        QFETCH(bool, succeeds);

        const QString path = QStringLiteral("/status/%1").arg(status);
        // Each row uses its own path, so requestsTo sees only that row's request.
        m_backend.on("POST", path, FakeBackend::Reply::json(status, "{}"));
        const BackendClient client(m_backend.baseUrl());
        const HttpRequest request = client.createRequest(*client.createURL(path), "POST", QByteArray("{}"),
                                                         std::nullopt, QStringLiteral("secret-token"));
        bool ok = false;
        try {
            // Without a reply type, the error carries no body: data() is empty even though the
            // server sent {}.
            waitForTask(client.performRequest(request));
            ok = true;
        } catch (const NetworkError &error) {
            QCOMPARE(error.kind(), NetworkError::Kind::HttpError);
            QCOMPARE(error.statusCode(), status);
            QCOMPARE(error.description(), QStringLiteral("HTTP error: %1").arg(status));
            QVERIFY(!error.data());
        }
        QCOMPARE(ok, succeeds);

        const auto sent = m_backend.requestsTo(path);
        QCOMPARE(sent.size(), 1);
        // Header names are looked up in lower case on the server side, and the token arrives as a
        // bearer header.
        QCOMPARE(sent.first().header("authorization"), QByteArray("Bearer secret-token"));
        QCOMPARE(sent.first().header("content-type"), QByteArray("application/json"));
    }

    void decodesReplies()
    {
        m_backend.on("GET", QStringLiteral("/hello"), FakeBackend::Reply::json(200, R"({"text":"hi"})"));
        const BackendClient client(m_backend.baseUrl());
        const Greeting greeting = waitForTask(
            client.performRequest<Greeting>(client.createRequest(*client.createURL(QStringLiteral("/hello")), "GET")));
        QCOMPARE(greeting.text, QStringLiteral("hi"));
    }

    void decodingFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        // An empty 204 body still has to decode as a Greeting, so it fails just like text that is
        // not JSON or an object without text.
        QTest::newRow("empty 204") << 204 << QByteArray();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("missing key") << 200 << QByteArray(R"({"other":1})");
    }

    void decodingFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);

        m_backend.on("GET", QStringLiteral("/decode"), FakeBackend::Reply::json(status, body));
        const BackendClient client(m_backend.baseUrl());
        LogCapture capture;
        try {
            waitForTask(client.performRequest<Greeting>(
                client.createRequest(*client.createURL(QStringLiteral("/decode")), "GET")));
            QFAIL("decoding should fail");
        } catch (const NetworkError &error) {
            QCOMPARE(error.kind(), NetworkError::Kind::DecodingError);
            QVERIFY(error.description().startsWith(QStringLiteral("Decoding error: ")));
        }
        // Each decoding failure logs exactly one ERROR line in the API category.
        QCOMPARE(capture.linesContaining(QStringLiteral("ERROR 🔌 API")).size(), 1);
    }

    void httpErrorKeepsBodyWhenDecoding()
    {
        m_backend.on("GET", QStringLiteral("/missing"), FakeBackend::Reply::json(404, R"({"error":"gone"})"));
        const BackendClient client(m_backend.baseUrl());
        try {
            waitForTask(client.performRequest<Greeting>(
                client.createRequest(*client.createURL(QStringLiteral("/missing")), "GET")));
            QFAIL("should fail");
        } catch (const NetworkError &error) {
            QCOMPARE(error.statusCode(), 404);
            // With a reply type, the HTTP error keeps the raw body in data(), but its description
            // does not include it.
            QCOMPARE(error.data(), QByteArray(R"({"error":"gone"})"));
            QVERIFY(!error.description().contains(QStringLiteral("gone")));
        }
    }

    void transportFailuresPassThrough()
    {
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"text":"late"})");
        // The server waits 2000 ms and the request allows 200 ms, so the timeout fires first and
        // surfaces as TransportError, not NetworkError.
        slow.delayMs = 2000;
        m_backend.on("GET", QStringLiteral("/slow"), slow);
        const BackendClient client(m_backend.baseUrl());
        HttpRequest request = client.createRequest(*client.createURL(QStringLiteral("/slow")), "GET");
        request.timeoutMs = 200;
        try {
            waitForTask(client.performRequest(request));
            QFAIL("should time out");
        } catch (const TransportError &error) {
            QCOMPARE(error.code(), TransportError::TimedOut);
        }

        FakeBackend::Reply cut = FakeBackend::Reply::json(200, QByteArray(64, 'x'));
        // The server closes the connection partway through the 64-byte body, which is reported as
        // NetworkConnectionLost.
        cut.closeMidReply = true;
        m_backend.on("GET", QStringLiteral("/cut"), cut);
        try {
            waitForTask(client.performRequest(client.createRequest(*client.createURL(QStringLiteral("/cut")), "GET")));
            QFAIL("should fail");
        } catch (const TransportError &error) {
            QCOMPARE(error.code(), TransportError::NetworkConnectionLost);
        }
    }
};

QTEST_GUILESS_MAIN(BackendClientTests)
#include "BackendClientTests.moc"
