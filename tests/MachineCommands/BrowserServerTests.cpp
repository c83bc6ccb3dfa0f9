#include "MachineCommands/BridgeHttpRequestParser.h"
#include "MachineCommands/BrowserServer.h"

#include "LogCapture.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using State = BridgeHttpRequestParser::State;

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// One reply as it came off the wire.
struct Reply
{
    int status = -1;
    QByteArray raw;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool closedByServer = false;

    QByteArrayList headerValues(const QByteArray &name) const
    {
        QByteArrayList values;
        for (const auto &[headerName, value] : headers) {
            if (headerName.compare(name, Qt::CaseInsensitive) == 0)
                values.append(value);
        }
        return values;
    }
    QByteArray header(const QByteArray &name) const { return headerValues(name).value(0); }
};

Reply parseReply(const QByteArray &raw)
{
    Reply reply;
    reply.raw = raw;
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return reply;
    const QByteArrayList lines = raw.first(headerEnd).split('\n');
    const QByteArrayList statusLine = lines.first().trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines.at(index).trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.headers.append({line.first(colon), line.sliced(colon + 1).trimmed()});
    }
    reply.body = raw.sliced(headerEnd + 4);
    return reply;
}

// A plain TCP client, so every byte of the exchange is under the test's control.
class RawClient
{
public:
    explicit RawClient(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket.connectToHost(address, port);
        waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    Reply waitForReply()
    {
        waitUntil([this] { return m_closed; });
        Reply reply = parseReply(m_received);
        reply.closedByServer = m_closed;
        return reply;
    }

    const QByteArray &received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

QByteArray commandBody(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject command{{u"id"_s, id},
                        {u"command"_s, u"execute"_s},
                        {u"params"_s, QJsonObject{{u"code"_s, u"return document.title"_s}}},
                        {u"chat_id"_s, u"chat-1"_s}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        command.insert(it.key(), it.value());
    return QJsonDocument(command).toJson(QJsonDocument::Compact);
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject jsonObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

const QDateTime startTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

Q_DECLARE_METATYPE(BridgeHttpRequestParser::State)

class BrowserServerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void parsesRequests_data();
    void parsesRequests();

    void emptyPollAnswers204WithFixedHeaders();
    void routesByExactMethodAndPath_data();
    void routesByExactMethodAndPath();
    void answersOnlyItsOwnHostAndExtensionOrigins_data();
    void answersOnlyItsOwnHostAndExtensionOrigins();
    void refusesUnframeableRequestsAndCloses_data();
    void refusesUnframeableRequestsAndCloses();
    void answersSplitRequestOnceBodyArrived();

    void commandWaitsForConnectedExtension();
    void deliversCommandsOldestFirst();
    void validatesCommands_data();
    void validatesCommands();

    void forwardsAnswerWithCommandDetails();
    void readsAnswerFields_data();
    void readsAnswerFields();
    void ignoresAnswersToCommandsItNeverIssued();

    void dropsConnectionAfterPollTimeout();
    void registerNotifiesEveryTime();
    void remindsAboutMissingExtension();

    void startRefusesBadAndTakenPorts();
    void listensOnLoopbackOnly();

private:
    QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                       const QByteArrayList &extraHeaders = {}) const;
    Reply exchange(const QByteArray &bytes) const;
    Reply post(const QByteArray &path, const QByteArray &body) const { return exchange(request("POST", path, body)); }
    Reply poll() const { return exchange(request("GET", "/poll")); }
    void registerExtension() const;

    QDateTime m_now;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<BrowserServer> m_server;
    QList<bool> m_connectionChanges;
    QList<BrowserCommandResponse> m_responses;
};

void BrowserServerTests::init()
{
    m_now = startTime;
    m_connectionChanges.clear();
    m_responses.clear();
    m_log = std::make_unique<LogCapture>();
    m_server = std::make_unique<BrowserServer>([this] { return m_now; });
    m_server->setCheckIntervals(std::chrono::milliseconds(5), std::chrono::milliseconds(5));
    connect(m_server.get(), &BrowserServer::extensionConnectionChanged, this,
            [this](bool connected) { m_connectionChanges.append(connected); });
    connect(m_server.get(), &BrowserServer::responseReceived, this,
            [this](const BrowserCommandResponse &response) { m_responses.append(response); });
    m_server->start(0);
    QVERIFY(m_server->port() != 0);
}

void BrowserServerTests::cleanup()
{
    m_server.reset();
    m_log.reset();
}

QByteArray BrowserServerTests::request(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                                       const QByteArrayList &extraHeaders) const
{
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\n";
    bytes += "Host: localhost:" + QByteArray::number(m_server->port()) + "\r\n";
    for (const QByteArray &header : extraHeaders)
        bytes += header + "\r\n";
    if (!body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

Reply BrowserServerTests::exchange(const QByteArray &bytes) const
{
    RawClient client(m_server->port());
    client.write(bytes);
    return client.waitForReply();
}

void BrowserServerTests::registerExtension() const
{
    post("/register", json({{u"type"_s, u"extension"_s}}));
}

// --- Framing ---------------------------------------------------------------

void BrowserServerTests::parsesRequests_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QByteArray>("body");

    const QStringList noHeaders;
    QTest::newRow("split headers, body later")
        << QList<QByteArray>{"POST /response HT", "TP/1.1\r\nContent-Length: 5\r\n", "\r\nab", "cde"}
        << State::Complete << 0 << u"/response"_s << QStringList{u"Content-Length=5"_s} << QByteArray("abcde");
    QTest::newRow("body not complete yet") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab"}
                                           << State::Incomplete << 0 << QString() << noHeaders << QByteArray();
    QTest::newRow("header block not complete yet") << QList<QByteArray>{"GET /poll HTTP/1.1\r\nHost: a\r\n"}
                                                   << State::Incomplete << 0 << QString() << noHeaders << QByteArray();
    QTest::newRow("length in lower case, extra bytes cut off")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\ncontent-length: 2\r\n\r\nhiGET"} << State::Complete << 0 << u"/x"_s
        << QStringList{u"content-length=2"_s} << QByteArray("hi");
    QTest::newRow("no length: body is what came along")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\n\r\n{\"a\":1}"} << State::Complete << 0 << u"/x"_s << noHeaders
        << QByteArray("{\"a\":1}");
    QTest::newRow("blanks trimmed, later value wins, no colon skipped")
        << QList<QByteArray>{"GET  /poll?x=1   HTTP/1.1\r\nX-A: \t1 \r\nnonsense\r\nX-A:2\r\nHost:a:1\r\n\r\n"}
        << State::Complete << 0 << u"/poll?x=1"_s << QStringList{u"X-A=2"_s, u"Host=a:1"_s} << QByteArray();
    QTest::newRow("equal repeated lengths") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 1\r\n"
                                                                 "content-length: 1\r\n\r\nz"}
                                            << State::Complete << 0 << u"/x"_s
                                            << QStringList{u"Content-Length=1"_s, u"content-length=1"_s}
                                            << QByteArray("z");
    QTest::newRow("conflicting lengths") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 1\r\n"
                                                              "content-length: 2\r\n\r\nzz"}
                                         << State::Refused << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("negative length") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n"}
                                     << State::Refused << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("non-numeric length") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n"}
                                        << State::Refused << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("length over the body cap")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n"} << State::Refused << 400
        << QString() << noHeaders << QByteArray();
    QTest::newRow("length beyond 64 bits")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n"} << State::Refused
        << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("request line of one word") << QList<QByteArray>{"GET\r\nHost: a\r\n\r\n"} << State::Refused << 400
                                              << QString() << noHeaders << QByteArray();
    QTest::newRow("request line not UTF-8") << QList<QByteArray>{"GET /\xff\xfe HTTP/1.1\r\n\r\n"} << State::Refused
                                            << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("empty header block") << QList<QByteArray>{"\r\n\r\n"} << State::Refused << 400 << QString()
                                        << noHeaders << QByteArray();
    QTest::newRow("endless header block")
        << QList<QByteArray>{"GET /poll HTTP/1.1\r\nX: " + QByteArray(40000, 'a'), QByteArray(40000, 'a')}
        << State::Refused << 431 << QString() << noHeaders << QByteArray();
}

void BrowserServerTests::parsesRequests()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(State, state);

    BridgeHttpRequestParser parser;
    State reached = State::Incomplete;
    for (const QByteArray &chunk : chunks) {
        parser.append(chunk);
        reached = parser.parse();
        if (reached != State::Incomplete)
            break;
    }
    QCOMPARE(reached, state);
    QTEST(parser.refusalStatus(), "refusal");
    if (state != State::Complete)
        return;

    const BridgeHttpRequest request = parser.takeRequest();
    QTEST(request.path, "path");
    QStringList headers;
    for (const auto &[name, value] : request.headers)
        headers.append(name + u'=' + value);
    QTEST(headers, "headers");
    QTEST(request.body, "body");
}

// --- Replies and routes ----------------------------------------------------

void BrowserServerTests::emptyPollAnswers204WithFixedHeaders()
{
    const Reply reply = poll();

    QCOMPARE(reply.raw, QByteArray("HTTP/1.1 204 No Content\r\n"
                                   "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                   "Access-Control-Allow-Headers: Content-Type\r\n"
                                   "Connection: close\r\n\r\n"));
    QVERIFY(reply.closedByServer);
    QVERIFY(m_server->isExtensionConnected());
    QVERIFY(m_server->isExtensionPolling());
    QTRY_COMPARE(m_connectionChanges, QList<bool>{true});
    QCOMPARE(m_log->count(Logger::Level::Info, Logger::Category::Browser,
                          u"✅✅✅ [BROWSER_SERVER] Chrome extension marked connected via poll"_s),
             1);

    // Later polls keep the state and tell nobody.
    QCOMPARE(poll().status, 204);
    QTest::qWait(20);
    QCOMPARE(m_connectionChanges, QList<bool>{true});
}

void BrowserServerTests::routesByExactMethodAndPath_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("replyBody");

    QTest::newRow("OPTIONS any path") << QByteArray("OPTIONS") << QByteArray("/anything") << QByteArray() << 200
                                      << QByteArray();
    QTest::newRow("POST /poll") << QByteArray("POST") << QByteArray("/poll") << QByteArray("{}") << 404
                                << QByteArray();
    QTest::newRow("GET /register") << QByteArray("GET") << QByteArray("/register") << QByteArray() << 404
                                   << QByteArray();
    QTest::newRow("poll with query") << QByteArray("GET") << QByteArray("/poll?probe=1") << QByteArray() << 404
                                     << QByteArray();
    QTest::newRow("poll in other case") << QByteArray("get") << QByteArray("/poll") << QByteArray() << 404
                                        << QByteArray();
    QTest::newRow("invalid registration") << QByteArray("POST") << QByteArray("/register")
                                          << QByteArray("{\"type\":\"page\"}") << 200 << QByteArray("OK");
    QTest::newRow("answer not JSON") << QByteArray("POST") << QByteArray("/response") << QByteArray("nope") << 400
                                     << QByteArray();
    QTest::newRow("answer without id") << QByteArray("POST") << QByteArray("/response")
                                       << QByteArray("{\"id\":5,\"success\":true}") << 400 << QByteArray();
}

void BrowserServerTests::routesByExactMethodAndPath()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);

    const Reply reply = exchange(request(method, path, body));

    QTEST(reply.status, "status");
    QTEST(reply.body, "replyBody");
    QCOMPARE(reply.header("Connection"), QByteArray("close"));
    // Only a reply with a body says how long it is.
    QCOMPARE(reply.headerValues("Content-Length").size(), reply.body.isEmpty() ? 0 : 1);
    // None of these reach a handler that changes the state.
    QVERIFY(!m_server->isExtensionConnected());
}

void BrowserServerTests::answersOnlyItsOwnHostAndExtensionOrigins_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("allowOrigin");

    // %1 stands for the bridge's port.
    QTest::newRow("localhost") << QByteArray("Host: localhost:%1") << 204 << QByteArray();
    QTest::newRow("localhost in capitals") << QByteArray("Host: LOCALHOST:%1") << 204 << QByteArray();
    QTest::newRow("IPv4 loopback") << QByteArray("Host: 127.0.0.1:%1") << 204 << QByteArray();
    QTest::newRow("IPv6 loopback") << QByteArray("Host: [::1]:%1") << 204 << QByteArray();
    QTest::newRow("extension origin echoed") << QByteArray("Host: localhost:%1\r\nOrigin: chrome-extension://abc")
                                             << 204 << QByteArray("chrome-extension://abc");
    QTest::newRow("rebound name") << QByteArray("Host: evil.example:%1") << 403 << QByteArray();
    QTest::newRow("wrong port") << QByteArray("Host: localhost:1") << 403 << QByteArray();
    QTest::newRow("no port") << QByteArray("Host: localhost") << 403 << QByteArray();
    QTest::newRow("no host") << QByteArray("X-Nothing: 1") << 403 << QByteArray();
    QTest::newRow("second host header") << QByteArray("Host: localhost:%1\r\nhost: evil.example:%1") << 403
                                        << QByteArray();
    QTest::newRow("web page origin") << QByteArray("Host: localhost:%1\r\nOrigin: http://evil.example") << 403
                                     << QByteArray();
    QTest::newRow("opaque origin") << QByteArray("Host: localhost:%1\r\nOrigin: null") << 403 << QByteArray();
    QTest::newRow("extension origin with path")
        << QByteArray("Host: localhost:%1\r\nOrigin: chrome-extension://abc.evil.example") << 403 << QByteArray();
}

void BrowserServerTests::answersOnlyItsOwnHostAndExtensionOrigins()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(QByteArray, allowOrigin);

    head.replace("%1", QByteArray::number(m_server->port()));
    const Reply reply = exchange("GET /poll HTTP/1.1\r\n" + head + "\r\n\r\n");

    QCOMPARE(reply.status, status);
    QVERIFY(reply.closedByServer);
    QCOMPARE(reply.header("Access-Control-Allow-Origin"), allowOrigin);
    QCOMPARE(reply.header("Connection"), QByteArray("close"));
    // A refused poll must not count as the extension's.
    QCOMPARE(m_server->isExtensionConnected(), status != 403);
}

void BrowserServerTests::refusesUnframeableRequestsAndCloses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    QTest::newRow("negative length") << QByteArray("POST /command HTTP/1.1\r\nContent-Length: -1\r\n\r\n{}") << 400;
    QTest::newRow("huge length") << QByteArray("POST /response HTTP/1.1\r\nContent-Length: 9999999999\r\n\r\n")
                                 << 400;
    QTest::newRow("one-word request line") << QByteArray("HELLO\r\n\r\n") << 400;
    QTest::newRow("endless header block") << "GET /poll HTTP/1.1\r\nX: " + QByteArray(70 * 1024, 'a') << 431;
}

void BrowserServerTests::refusesUnframeableRequestsAndCloses()
{
    QFETCH(QByteArray, bytes);

    const Reply reply = exchange(bytes);

    QTEST(reply.status, "status");
    QVERIFY(reply.closedByServer);
    QVERIFY(reply.body.isEmpty());
}

void BrowserServerTests::answersSplitRequestOnceBodyArrived()
{
    const QByteArray body = json({{u"type"_s, u"extension"_s}});
    const QByteArray bytes = request("POST", "/register", body);
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");

    RawClient client(m_server->port());
    client.write(bytes.first(10));
    QTest::qWait(20);
    client.write(bytes.sliced(10, headerEnd + 4 - 10));
    QTest::qWait(20);
    QVERIFY(client.received().isEmpty());
    client.write(bytes.sliced(headerEnd + 4));

    const Reply reply = client.waitForReply();
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("OK"));
    QVERIFY(m_server->isExtensionConnected());
}

// --- Commands --------------------------------------------------------------

void BrowserServerTests::commandWaitsForConnectedExtension()
{
    const Reply refused = post("/command", commandBody(u"c1"_s));
    QCOMPARE(refused.status, 503);
    QCOMPARE(refused.body,
             QByteArray("Extension not registered. Chrome extension must POST to /register with {type: 'extension'}"));
    QVERIFY(refused.headerValues("Content-Type").isEmpty());
    QCOMPARE(m_log->messages(Logger::Level::Critical, Logger::Category::Browser),
             QStringList{u"🚨🚨🚨 [BROWSER_SERVER] REJECTING COMMAND - Chrome extension NOT REGISTERED!"_s});
    QCOMPARE(m_log->count(Logger::Level::Error, Logger::Category::Browser,
                          u"❌ [BROWSER_SERVER] Command c1 rejected with 503 - Extension must call POST /register first"_s),
             1);
    QVERIFY(!m_server->hasIssuedCommand(u"c1"_s));

    // A poll admits commands as well as a registration does.
    QCOMPARE(poll().status, 204);
    const Reply accepted = post("/command", commandBody(u"c1"_s));
    QCOMPARE(accepted.status, 202);
    QCOMPARE(accepted.body, QByteArray("Command queued for execution"));
    QCOMPARE(accepted.header("Content-Type"), QByteArray("text/plain"));
    QVERIFY(m_server->hasIssuedCommand(u"c1"_s));
}

void BrowserServerTests::deliversCommandsOldestFirst()
{
    registerExtension();
    QCOMPARE(post("/command", commandBody(u"first"_s, {{u"meta"_s, QJsonObject{{u"source"_s, u"app"_s}}}})).status,
             202);
    m_now = m_now.addMSecs(1500);
    QCOMPARE(post("/command", commandBody(u"second"_s)).status, 202);

    const Reply first = poll();
    QCOMPARE(first.status, 200);
    QCOMPARE(first.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject delivered = jsonObject(first.body);
    QCOMPARE(delivered.value(u"id"_s).toString(), u"first"_s);
    QCOMPARE(delivered.value(u"server_enqueued_at"_s).toString(), u"2025-03-01T12:00:00.000Z"_s);
    QCOMPARE(delivered.value(u"params"_s).toObject().value(u"code"_s).toString(), u"return document.title"_s);
    QCOMPARE(delivered.value(u"meta"_s).toObject().value(u"source"_s).toString(), u"app"_s);

    const QJsonObject second = jsonObject(poll().body);
    QCOMPARE(second.value(u"id"_s).toString(), u"second"_s);
    QCOMPARE(second.value(u"server_enqueued_at"_s).toString(), u"2025-03-01T12:00:01.500Z"_s);
    QCOMPARE(poll().status, 204);
    // Handed out, but still awaiting the answer.
    QVERIFY(m_server->hasIssuedCommand(u"first"_s));
}

void BrowserServerTests::validatesCommands_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logPrefix");

    const QJsonObject script{{u"code"_s, u"SECRET_SCRIPT"_s}};
    QTest::newRow("empty body") << QByteArray() << 400 << u"[BROWSER_SERVER] Received empty body for /command"_s;
    QTest::newRow("not JSON") << QByteArray("SECRET_SCRIPT") << 400
                              << u"[BROWSER_SERVER] Failed to decode /command payload as JSON: "_s;
    QTest::newRow("not UTF-8 either") << QByteArray("\xff\xfe") << 400 << QString();
    QTest::newRow("no id") << json({{u"command"_s, u"execute"_s}, {u"params"_s, script}, {u"chat_id"_s, u"c"_s}})
                           << 400 << u"[BROWSER_SERVER] Missing command id in payload: "_s;
    QTest::newRow("command not text") << json({{u"id"_s, u"c1"_s}, {u"command"_s, 3}, {u"params"_s, script},
                                               {u"chat_id"_s, u"c"_s}})
                                      << 400 << u"[BROWSER_SERVER] Missing command type for command c1: "_s;
    QTest::newRow("no params, code elsewhere")
        << json({{u"id"_s, u"c1"_s}, {u"command"_s, u"execute"_s}, {u"code"_s, u"SECRET_SCRIPT"_s},
                 {u"chat_id"_s, u"c"_s}})
        << 400 << u"[BROWSER_SERVER] Missing params for command c1: "_s;
    QTest::newRow("chat id only in params")
        << json({{u"id"_s, u"c1"_s}, {u"command"_s, u"execute"_s},
                 {u"params"_s, QJsonObject{{u"code"_s, u"SECRET_SCRIPT"_s}, {u"chat_id"_s, u"c"_s}}}})
        << 202 << QString();
    QTest::newRow("top-level chat id a number")
        << json({{u"id"_s, u"c1"_s}, {u"command"_s, u"execute"_s}, {u"chat_id"_s, 7},
                 {u"params"_s, QJsonObject{{u"code"_s, u"SECRET_SCRIPT"_s}, {u"chat_id"_s, u"c"_s}}}})
        << 400 << u"[BROWSER_SERVER] Missing chat_id for command c1: "_s;
}

void BrowserServerTests::validatesCommands()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, logPrefix);

    registerExtension();
    m_log->clear();

    QCOMPARE(post("/command", body).status, status);
    const QStringList errors = m_log->messages(Logger::Level::Error, Logger::Category::Browser);
    if (logPrefix.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(logPrefix), qPrintable(errors.first()));
    }
    // Request bodies carry scripts; they never reach the log.
    QVERIFY(m_log->linesContaining(u"SECRET_SCRIPT"_s).isEmpty());
    QCOMPARE(m_server->hasIssuedCommand(u"c1"_s), status == 202);
}

// --- Answers ---------------------------------------------------------------

void BrowserServerTests::forwardsAnswerWithCommandDetails()
{
    registerExtension();
    post("/command", commandBody(u"c1"_s, {{u"tool_use_id"_s, u"tool-9"_s}}));
    poll();
    m_now = m_now.addSecs(4);

    const Reply reply = post("/response", json({{u"id"_s, u"c1"_s}, {u"result"_s, QJsonValue::Null}}));

    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("OK"));
    QTRY_COMPARE(m_responses.size(), 1);
    const BrowserCommandResponse &response = m_responses.first();
    QCOMPARE(response.id, u"c1"_s);
    QCOMPARE(response.chatId, u"chat-1"_s);
    QVERIFY(response.success);
    QCOMPARE(response.rawResult, std::optional<QJsonValue>(QJsonValue::Null));
    QVERIFY(!response.error);
    QCOMPARE(response.code, u"return document.title"_s);
    QCOMPARE(response.enqueuedAt, startTime);
    QCOMPARE(response.completedAt, startTime.addSecs(4));
    QCOMPARE(response.toolUseId, std::optional<QString>(u"tool-9"_s));
    QVERIFY(!m_server->hasIssuedCommand(u"c1"_s));
}

void BrowserServerTests::readsAnswerFields_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("failureLog");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<QDateTime>("completedAt");

    const QDateTime receivedAt = startTime.addSecs(2);
    QTest::newRow("failure with error")
        << QJsonObject{{u"success"_s, false}, {u"error"_s, u"boom"_s}} << false
        << u"❌ [BROWSER_SERVER] Browser command c1 failed: boom"_s << false << receivedAt;
    QTest::newRow("failure without error") << QJsonObject{{u"success"_s, false}, {u"error"_s, 5}} << false
                                           << u"❌ [BROWSER_SERVER] Browser command c1 failed: Unknown error"_s
                                           << false << receivedAt;
    QTest::newRow("unreadable flag counts as success")
        << QJsonObject{{u"success"_s, u"no"_s}, {u"result"_s, QJsonObject{{u"title"_s, u"x"_s}}}} << true << QString()
        << true << receivedAt;
    QTest::newRow("completion time with fraction")
        << QJsonObject{{u"completed_at"_s, u"2025-03-01T12:00:01.250Z"_s}} << true << QString() << false
        << startTime.addMSecs(1250);
    QTest::newRow("completion time in whole seconds")
        << QJsonObject{{u"completed_at"_s, u"2025-03-01T12:00:01Z"_s}} << true << QString() << false
        << startTime.addSecs(1);
    QTest::newRow("unreadable completion time") << QJsonObject{{u"completed_at"_s, u"yesterday"_s}} << true
                                                << QString() << false << receivedAt;
}

void BrowserServerTests::readsAnswerFields()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QString, failureLog);

    registerExtension();
    post("/command", commandBody(u"c1"_s));
    m_now = m_now.addSecs(2);
    fields.insert(u"id"_s, u"c1"_s);

    QCOMPARE(post("/response", json(fields)).status, 200);

    QTRY_COMPARE(m_responses.size(), 1);
    QTEST(m_responses.first().success, "success");
    QTEST(m_responses.first().rawResult.has_value(), "hasResult");
    QTEST(m_responses.first().completedAt, "completedAt");
    const QStringList errors = m_log->messages(Logger::Level::Error, Logger::Category::Browser);
    QCOMPARE(errors, failureLog.isEmpty() ? QStringList() : QStringList{failureLog});
}

void BrowserServerTests::ignoresAnswersToCommandsItNeverIssued()
{
    registerExtension();
    post("/command", commandBody(u"c1"_s));
    poll();
    post("/response", json({{u"id"_s, u"c1"_s}}));
    QTRY_COMPARE(m_responses.size(), 1);

    for (const QString &id : {u"never-issued"_s, u"c1"_s}) {
        const Reply reply = post("/response", json({{u"id"_s, id}, {u"chat_id"_s, u"chat-x"_s}}));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("OK"));
        QCOMPARE(m_log->count(Logger::Level::Warning, Logger::Category::Browser,
                              u"[BROWSER_SERVER] Ignoring response for unknown command "_s + id),
                 1);
    }
    QTest::qWait(20);
    QCOMPARE(m_responses.size(), 1);
}

// --- Connection state ------------------------------------------------------

void BrowserServerTests::dropsConnectionAfterPollTimeout()
{
    poll();
    QTRY_COMPARE(m_connectionChanges, QList<bool>{true});

    m_now = startTime.addSecs(15);
    QTest::qWait(30);
    QVERIFY(m_server->isExtensionConnected());
    QVERIFY(m_server->isExtensionPolling());

    m_now = startTime.addMSecs(15'001);
    QTRY_VERIFY(!m_server->isExtensionConnected());
    QVERIFY(!m_server->isExtensionPolling());
    QTest::qWait(30);
    QCOMPARE(m_connectionChanges, (QList<bool>{true, false}));
    QCOMPARE(m_log->messages(Logger::Level::Warning, Logger::Category::Browser),
             QStringList{u"⚠️ [BROWSER_SERVER] Extension connection timeout (no poll for 15s)"_s});

    // The next poll connects again and says so.
    poll();
    QTRY_COMPARE(m_connectionChanges, (QList<bool>{true, false, true}));
}

void BrowserServerTests::registerNotifiesEveryTime()
{
    registerExtension();
    registerExtension();
    QTRY_COMPARE(m_connectionChanges, (QList<bool>{true, true}));
    QCOMPARE(m_log->count(Logger::Level::Info, Logger::Category::Browser,
                          u"✅✅✅ [BROWSER_SERVER] Chrome extension REGISTERED SUCCESSFULLY! Commands will now be accepted."_s),
             2);

    // Without a poll there is no poll time to run out.
    m_now = startTime.addSecs(60);
    QTest::qWait(30);
    QVERIFY(m_server->isExtensionConnected());
    QVERIFY(!m_server->isExtensionPolling());

    post("/register", "{\"type\":\"page\"}");
    QTest::qWait(20);
    QCOMPARE(m_connectionChanges.size(), 2);
    QCOMPARE(m_log->count(Logger::Level::Warning, Logger::Category::Browser,
                          u"[BROWSER_SERVER] Invalid registration request"_s),
             1);
}

void BrowserServerTests::remindsAboutMissingExtension()
{
    const QStringList reminder{
        u"⏳ [BROWSER] Chrome extension not yet registered. Waiting for connection..."_s,
        u"💡 [BROWSER] Tip: Load chrome-extension/ folder in Chrome at chrome://extensions"_s,
    };
    const auto reminders = [this] {
        return m_log->messages(Logger::Level::Info, Logger::Category::Browser).filter(u"[BROWSER] "_s);
    };

    m_now = startTime.addSecs(30);
    QTest::qWait(30);
    QVERIFY(reminders().isEmpty());

    m_now = startTime.addMSecs(30'001);
    QTRY_COMPARE(reminders(), reminder);
    QTest::qWait(30);
    QCOMPARE(reminders(), reminder);

    m_now = startTime.addSecs(61);
    QTRY_COMPARE(reminders(), reminder + reminder);

    // Once an extension was seen the reminder stops for good, also after a time-out.
    poll();
    m_now = startTime.addSecs(200);
    QTRY_VERIFY(!m_server->isExtensionConnected());
    QTest::qWait(30);
    QCOMPARE(reminders(), reminder + reminder);
}

// --- Listening -------------------------------------------------------------

void BrowserServerTests::startRefusesBadAndTakenPorts()
{
    QCOMPARE(m_log->count(Logger::Level::Info, Logger::Category::Browser,
                          u"✅ [BROWSER_SERVER] Server listening on port "_s + QString::number(m_server->port())
                              + u" - Ready for Chrome extension"_s),
             1);

    BrowserServer other;
    for (const int port : {-1, 65536}) {
        try {
            other.start(port);
            QFAIL("an invalid port was accepted");
        } catch (const BrowserServerError &error) {
            QCOMPARE(error.kind(), BrowserServerError::Kind::InvalidPort);
        }
    }

    try {
        other.start(m_server->port());
        QFAIL("a taken port was accepted");
    } catch (const BrowserServerError &error) {
        QCOMPARE(error.kind(), BrowserServerError::Kind::ListenFailed);
        QCOMPARE(m_log->count(Logger::Level::Error, Logger::Category::Browser,
                              u"❌ [BROWSER_SERVER] Server failed to start: "_s + error.description()),
                 1);
    }
    QVERIFY(!other.isRunning());
}

void BrowserServerTests::listensOnLoopbackOnly()
{
    const QByteArray port = QByteArray::number(m_server->port());

    // IPv6 loopback answers too where the system has it.
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHostIPv6, 0)) {
        RawClient client(m_server->port(), QHostAddress(QHostAddress::LocalHostIPv6));
        client.write("OPTIONS /poll HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n");
        QCOMPARE(client.waitForReply().status, 200);
    }

    QList<QHostAddress> outside;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && !address.isLinkLocal())
            outside.append(address);
    }
    if (outside.isEmpty())
        QSKIP("this machine has no address besides loopback");
    for (const QHostAddress &address : std::as_const(outside)) {
        QTcpSocket socket;
        socket.connectToHost(address, m_server->port());
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState
                                       || socket.state() == QAbstractSocket::ConnectedState; }));
        QVERIFY2(socket.state() != QAbstractSocket::ConnectedState, qPrintable(address.toString()));
    }
}

QTEST_GUILESS_MAIN(BrowserServerTests)
#include "BrowserServerTests.moc"
