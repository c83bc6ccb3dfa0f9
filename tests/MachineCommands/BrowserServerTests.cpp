/*
 * Tests BrowserServer, the loopback HTTP bridge that the browser extension polls for commands and
 * answers, together with BridgeHttpRequestParser, which frames the requests. The tests speak raw
 * TCP through RawClient, Flood and sendAsTheExtension, so every byte, pause and connection is
 * under their control, and parseReply splits what comes back. init gives each test a new server
 * with a random pairing, a clock that reads m_now and timers from ManualTimers. Time therefore
 * moves only when a test assigns m_now or advances the timers. The server's signals are collected
 * in m_connectionChanges and m_responses, and LogCapture records its log lines so tests can count
 * warnings.
 */
#include "MachineCommands/BridgeHttpRequestParser.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/PairedExtensionFolder.h"

#include "LogCapture.h"
#include "ManualTimers.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using State = BridgeHttpRequestParser::State;

// Checks the condition, then spins the event loop for 5 ms, until the condition holds or the
// deadline passes. It returns false only when the deadline passed first, so callers must check the
// result.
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
    // Stays -1 when no blank line ending the header block arrived, which is how a closed
    // connection with no reply looks.
    int status = -1;
    QByteArray raw;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Set by waitForReply: true when the server closed the connection before the wait ended.
    bool closedByServer = false;

    // Names are compared without regard to case, and every matching value is returned, so tests
    // can count repeated headers.
    QByteArrayList headerValues(const QByteArray &name) const
    {
        QByteArrayList values;
        for (const auto &[headerName, value] : headers) {
            if (headerName.compare(name, Qt::CaseInsensitive) == 0)
                values.append(value);
        }
        return values;
    }
    // The first value, or an empty array when the header is absent.
    QByteArray header(const QByteArray &name) const { return headerValues(name).value(0); }
};

// Fills only raw when the blank line ending the header block is missing. The status is the second
// word of the status line. The body is everything after the blank line, whatever Content-Length
// says.
Reply parseReply(const QByteArray &raw)
{
    Reply reply;
    reply.raw = raw;
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return reply;
    // Split on line feeds only; the trim on each line drops the carriage return.
    const QByteArrayList lines = raw.first(headerEnd).split('\n');
    const QByteArrayList statusLine = lines.first().trimmed().split(' ');
    reply.status = statusLine.value(1).toInt();
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines.at(index).trimmed();
        const qsizetype colon = line.indexOf(':');
        // The name is taken up to the first colon, so a value such as "localhost:1234" keeps its
        // own colons.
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
        // Every chunk is added as it arrives, so waitForReply sees the whole reply even when it
        // came in pieces.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        // A connection reset before it was fully open ends without "disconnected".
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this] { m_closed = true; });
        // The constructor blocks, while running the event loop, until the socket is connected or
        // has failed, for up to 5 s.
        m_socket.connectToHost(address, port);
        waitUntil([this] { return m_closed || m_socket.state() == QAbstractSocket::ConnectedState; });
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool isClosed() const { return m_closed; }

    // The flush hands the bytes to the socket at once, so the server can see a partial request
    // before the next write.
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    // Every reply from the bridge ends with Connection: close, so the reply is complete once the
    // server closes. If it never closes within 5 s, whatever arrived is parsed as it is.
    Reply waitForReply()
    {
        waitUntil([this] { return m_closed; });
        // Collects bytes that arrived after the last readyRead was handled.
        m_received += m_socket.readAll();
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

// Lets the loopback deliver what was written, and the bridge read it.
void settle()
{
    // Twenty ms of event-loop time. That is enough for loopback delivery and for the bridge's
    // reaction, but the fake clock does not move.
    QTest::qWait(20);
}

// Strangers that each keep one connection open with an unfinished request,
// and open another as soon as the bridge closes it.
class Flood
{
public:
    // Each socket writes the same bytes as soon as it connects. Once it falls back to unconnected
    // it reconnects, so `size` connections keep pressing the bridge. The sockets are children of
    // m_sockets and are deleted with the Flood.
    Flood(quint16 port, const QByteArray &bytes, int size)
        : m_port(port)
    {
        for (int i = 0; i < size; ++i) {
            auto *socket = new QTcpSocket(&m_sockets);
            QObject::connect(socket, &QTcpSocket::connected, socket, [socket, bytes] { socket->write(bytes); });
            QObject::connect(socket, &QAbstractSocket::stateChanged, socket,
                             [this, socket](QAbstractSocket::SocketState state) {
                                 // Queued, so the reconnect starts after the socket has finished
                                 // its own state change rather than inside it.
                                 if (state == QAbstractSocket::UnconnectedState)
                                     QMetaObject::invokeMethod(socket, [this, socket] { open(socket); },
                                                               Qt::QueuedConnection);
                             });
            open(socket);
        }
    }

    // Connections opened so far.
    int opened() const { return m_opened; }

    // The flag is set before the aborts, so the state changes they cause do not open new
    // connections.
    void stop()
    {
        m_stopped = true;
        for (QTcpSocket *socket : m_sockets.findChildren<QTcpSocket *>())
            socket->abort();
    }

private:
    // Does nothing after stop or while the socket is still busy. m_opened counts every attempt,
    // including the first ones.
    void open(QTcpSocket *socket)
    {
        if (m_stopped || socket->state() != QAbstractSocket::UnconnectedState)
            return;
        ++m_opened;
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    }

    quint16 m_port;
    bool m_stopped = false;
    int m_opened = 0;
    QObject m_sockets;
};

// A minimal valid execute command. Keys in `extra` are added, and they replace defaults with the
// same name, such as params.
QJsonObject command(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject command{{u"id"_s, id},
                        {u"command"_s, u"execute"_s},
                        {u"params"_s, QJsonObject{{u"code"_s, u"return document.title"_s}}},
                        {u"chat_id"_s, u"chat-1"_s}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        command.insert(it.key(), it.value());
    return command;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject jsonObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// The fixed UTC start of the fake clock. m_now starts here in every test, so timestamps in the
// expectations can be exact.
const QDateTime startTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

// Registered so these enums can be test-data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(BridgeHttpRequestParser::State)
Q_DECLARE_METATYPE(BrowserServer::EnqueueOutcome)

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
    void refusesRepeatedDecisiveHeaders_data();
    void refusesRepeatedDecisiveHeaders();

    void refusesRequestsWithoutThePairingSecret_data();
    void refusesRequestsWithoutThePairingSecret();
    void registerProvesThePairingToTheExtension();
    void pairedCopyOfTheExtensionOpensTheBridge();

    void answers408ToSlowRequests_data();
    void answers408ToSlowRequests();
    void closesPairedBodiesBelowTheMinimumRate_data();
    void closesPairedBodiesBelowTheMinimumRate();
    void refusesUnpairedBodiesBeforeReadingThem_data();
    void refusesUnpairedBodiesBeforeReadingThem();
    void slowDeclaredBodiesDoNotBlockTheExtension();
    void limitsBodiesHeldTogether();
    void makesRoomByClosingTheOldestStranger();
    void keepsTheExtensionInUnderAFloodOfStrangers();
    void readsAWaitingRequestBeforeClosingItsConnection();

    void commandWaitsForConnectedExtension();
    void deliversCommandsOldestFirst();
    void validatesCommands_data();
    void validatesCommands();
    void boundsTheCommandQueue();
    void expiresCommandsTheExtensionNeverAnswers();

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
    // With the pairing secret unless `paired` is false.
    QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                       const QByteArrayList &extraHeaders = {}, bool paired = true) const;
    QByteArray pairingHeader() const;
    Reply exchange(const QByteArray &bytes) const;
    // Each call opens its own connection, because the bridge closes the connection after every
    // reply.
    Reply post(const QByteArray &path, const QByteArray &body) const { return exchange(request("POST", path, body)); }
    Reply poll() const { return exchange(request("GET", "/poll")); }
    // As a browser sends a request: with the connection, before anything
    // else may run.
    Reply sendAsTheExtension(const QByteArray &bytes) const;
    void registerExtension() const;

    // The server's notion of now. The clock lambda given in init reads it, so assigning it moves
    // time for the poll, answer and reminder checks.
    QDateTime m_now;
    std::unique_ptr<LogCapture> m_log;
    // The connections' deadlines and the warnings' intervals.
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<BrowserServer> m_server;
    // One entry per extensionConnectionChanged signal, holding the new state.
    QList<bool> m_connectionChanges;
    QList<BrowserCommandResponse> m_responses;
};

void BrowserServerTests::init()
{
    m_now = startTime;
    m_connectionChanges.clear();
    m_responses.clear();
    m_log = std::make_unique<LogCapture>();
    m_timers = std::make_unique<ManualTimers>();
    // A fresh random pairing per test, so the secret is never shared between tests. The clock
    // lambda captures this and reads m_now on every call.
    m_server = std::make_unique<BrowserServer>(BridgePairing::random(), [this] { return m_now; }, m_timers->factory());
    // Both check intervals are cut to 5 ms. The server's periodic checks then compare m_now with
    // their deadlines often in real time, so a test can move m_now and wait a few tens of ms or
    // use a QTRY macro.
    m_server->setCheckIntervals(std::chrono::milliseconds(5), std::chrono::milliseconds(5));
    connect(m_server.get(), &BrowserServer::extensionConnectionChanged, this,
            [this](bool connected) { m_connectionChanges.append(connected); });
    connect(m_server.get(), &BrowserServer::responseReceived, this,
            [this](const BrowserCommandResponse &response) { m_responses.append(response); });
    // Port 0 lets the system choose a free port; the check below confirms that one was bound.
    m_server->start(0);
    QVERIFY(m_server->port() != 0);
}

void BrowserServerTests::cleanup()
{
    // The server goes first, before the ManualTimers that made its timers and the LogCapture that
    // records its lines.
    m_server.reset();
    m_timers.reset();
    m_log.reset();
}

QByteArray BrowserServerTests::pairingHeader() const
{
    return QByteArray(bridgePairingHeader) + ": " + m_server->pairing().secretText();
}

// Always sends a Host for this bridge's port. A Content-Length is added only for a non-empty body,
// so a bodyless request carries none. For example, request("GET", "/poll") gives the request line,
// a Host line, the pairing line and the blank line.
QByteArray BrowserServerTests::request(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                                       const QByteArrayList &extraHeaders, bool paired) const
{
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\n";
    bytes += "Host: localhost:" + QByteArray::number(m_server->port()) + "\r\n";
    if (paired)
        bytes += pairingHeader() + "\r\n";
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

// Uses the blocking waits, so the connect and the write finish before the event loop runs anything
// else, such as a Flood's reconnects. If the connect fails, the empty Reply has status -1.
Reply BrowserServerTests::sendAsTheExtension(const QByteArray &bytes) const
{
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->port());
    // An empty Reply keeps status -1, which the caller counts as unanswered.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    received += socket.readAll();
    return parseReply(received);
}

void BrowserServerTests::registerExtension() const
{
    // The reply is not checked; tests that need the registration confirm it through the connection
    // state or the signals.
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
    // The chunks are fed one at a time. The expected headers are listed as name=value in the order
    // they were received.
    QTest::newRow("split headers, body later")
        << QList<QByteArray>{"POST /response HT", "TP/1.1\r\nContent-Length: 5\r\n", "\r\nab", "cde"}
        << State::Complete << 0 << u"/response"_s << QStringList{u"Content-Length=5"_s} << QByteArray("abcde");
    QTest::newRow("body not complete yet") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab"}
                                           << State::Incomplete << 0 << QString() << noHeaders << QByteArray();
    QTest::newRow("header block not complete yet") << QList<QByteArray>{"GET /poll HTTP/1.1\r\nHost: a\r\n"}
                                                   << State::Incomplete << 0 << QString() << noHeaders << QByteArray();
    // Content-Length caps the body at two bytes, so the start of a following request is not taken
    // into it.
    QTest::newRow("length in lower case, extra bytes cut off")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\ncontent-length: 2\r\n\r\nhiGET"} << State::Complete << 0 << u"/x"_s
        << QStringList{u"content-length=2"_s} << QByteArray("hi");
    // With no Content-Length, the body is whatever followed the blank line in the buffer.
    QTest::newRow("no length: body is what came along")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\n\r\n{\"a\":1}"} << State::Complete << 0 << u"/x"_s << noHeaders
        << QByteArray("{\"a\":1}");
    // Extra blanks in the request line and around values are trimmed, and a line without a colon
    // is skipped. When an ordinary header repeats, the later value replaces the earlier one.
    QTest::newRow("blanks trimmed, later value wins, no colon skipped")
        << QList<QByteArray>{"GET  /poll?x=1   HTTP/1.1\r\nX-A: \t1 \r\nnonsense\r\nX-A:2\r\nHost:a:1\r\n\r\n"}
        << State::Complete << 0 << u"/poll?x=1"_s << QStringList{u"X-A=2"_s, u"Host=a:1"_s} << QByteArray();
    // Headers the bridge decides on come once, even with equal values.
    QTest::newRow("equal repeated lengths") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 1\r\n"
                                                                 "content-length: 1\r\n\r\nz"}
                                            << State::Refused << 400 << QString() << noHeaders << QByteArray();
    // These rows repeat a header the bridge decides on, even with the same spelling and value;
    // each is refused with 400.
    QTest::newRow("repeated host, same spelling")
        << QList<QByteArray>{"GET /poll HTTP/1.1\r\nHost: a:1\r\nHost: a:1\r\n\r\n"} << State::Refused << 400
        << QString() << noHeaders << QByteArray();
    QTest::newRow("repeated origin") << QList<QByteArray>{"GET /poll HTTP/1.1\r\nOrigin: a\r\norigin: a\r\n\r\n"}
                                     << State::Refused << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("repeated pairing secret")
        << QList<QByteArray>{"GET /poll HTTP/1.1\r\nX-Kestrin-Pairing: a\r\nx-kestrin-pairing: a\r\n\r\n"}
        << State::Refused << 400 << QString() << noHeaders << QByteArray();
    // Refused as soon as seen, not once a header block that never comes is complete.
    QTest::newRow("bare line feeds") << QList<QByteArray>{"GET /poll HTTP/1.1\nHost: a:1\n"} << State::Refused
                                     << 400 << QString() << noHeaders << QByteArray();
    // The framing rows below end in Refused without a complete header block: the bytes seen so far
    // are enough to refuse.
    QTest::newRow("carriage return alone") << QList<QByteArray>{"GET /poll HTTP/1.1\rHost"} << State::Refused << 400
                                           << QString() << noHeaders << QByteArray();
    QTest::newRow("binary garbage") << QList<QByteArray>{QByteArray("\x16\x03\x01\x02\x00\x01", 6)}
                                    << State::Refused << 400 << QString() << noHeaders << QByteArray();
    // The explicit length of 26 keeps the NUL byte and the 'b' after it; without it the array
    // would end at the NUL.
    QTest::newRow("control byte in a header")
        << QList<QByteArray>{QByteArray("GET /poll HTTP/1.1\r\nX: a\x00" "b", 26)} << State::Refused << 400 << QString()
        << noHeaders << QByteArray();
    QTest::newRow("method not a token") << QList<QByteArray>{"G{T /poll"} << State::Refused << 400 << QString()
                                        << noHeaders << QByteArray();
    QTest::newRow("request line not ASCII") << QList<QByteArray>{"GET /\xc3\xa9"} << State::Refused << 400
                                            << QString() << noHeaders << QByteArray();
    QTest::newRow("conflicting lengths") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 1\r\n"
                                                              "content-length: 2\r\n\r\nzz"}
                                         << State::Refused << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("negative length") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n"}
                                     << State::Refused << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("non-numeric length") << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n"}
                                        << State::Refused << 400 << QString() << noHeaders << QByteArray();
    // One byte over 32 MiB. The refusesUnpairedBodiesBeforeReadingThem rows show that exactly
    // 33554432 still passes the framing.
    QTest::newRow("length over the body cap")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n"} << State::Refused << 400
        << QString() << noHeaders << QByteArray();
    // A length too large for a 64-bit integer is refused outright.
    QTest::newRow("length beyond 64 bits")
        << QList<QByteArray>{"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n"} << State::Refused
        << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("request line of one word") << QList<QByteArray>{"GET\r\nHost: a\r\n\r\n"} << State::Refused << 400
                                              << QString() << noHeaders << QByteArray();
    QTest::newRow("request line not UTF-8") << QList<QByteArray>{"GET /\xff\xfe HTTP/1.1\r\n\r\n"} << State::Refused
                                            << 400 << QString() << noHeaders << QByteArray();
    QTest::newRow("empty header block") << QList<QByteArray>{"\r\n\r\n"} << State::Refused << 400 << QString()
                                        << noHeaders << QByteArray();
    // Eighty thousand bytes with no end to the header block give 431 rather than 400.
    QTest::newRow("endless header block")
        << QList<QByteArray>{"GET /poll HTTP/1.1\r\nX: " + QByteArray(40000, 'a'), QByteArray(40000, 'a')}
        << State::Refused << 431 << QString() << noHeaders << QByteArray();
}

// Stops at the first chunk that gives a state other than Incomplete, so later chunks are never
// appended.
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
    // refusalStatus is checked in every row, including the rows that expect 0 when nothing was
    // refused.
    QTEST(parser.refusalStatus(), "refusal");
    if (state != State::Complete)
        return;

    // takeRequest is called only once parsing reached Complete.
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

    // The whole reply is compared byte for byte. It has no Content-Length and no body, and it
    // allows only the CORS methods and headers listed.
    QCOMPARE(reply.raw, QByteArray("HTTP/1.1 204 No Content\r\n"
                                   "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                   "Access-Control-Allow-Headers: Content-Type\r\n"
                                   "Connection: close\r\n\r\n"));
    QVERIFY(reply.closedByServer);
    QVERIFY(m_server->isExtensionConnected());
    QVERIFY(m_server->isExtensionPolling());
    // A first poll marks the extension connected and emits the change once.
    QTRY_COMPARE(m_connectionChanges, QList<bool>{true});
    QCOMPARE(m_log->count(Logger::Level::Info, Logger::Category::Browser,
                          u"✅✅✅ [BROWSER_SERVER] Chrome extension marked connected via poll"_s),
             1);

    // Later polls keep the state and tell nobody.
    QCOMPARE(poll().status, 204);
    // Gives a wrongly emitted second change time to arrive before the check below.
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

    // OPTIONS gets 200 on any path.
    QTest::newRow("OPTIONS any path") << QByteArray("OPTIONS") << QByteArray("/anything") << QByteArray() << 200
                                      << QByteArray();
    QTest::newRow("POST /poll") << QByteArray("POST") << QByteArray("/poll") << QByteArray("{}") << 404
                                << QByteArray();
    QTest::newRow("GET /register") << QByteArray("GET") << QByteArray("/register") << QByteArray() << 404
                                   << QByteArray();
    // The query string is part of the path, so "/poll?probe=1" does not match the /poll route.
    QTest::newRow("poll with query") << QByteArray("GET") << QByteArray("/poll?probe=1") << QByteArray() << 404
                                     << QByteArray();
    // The method is compared with its case, so "get" is not GET.
    QTest::newRow("poll in other case") << QByteArray("get") << QByteArray("/poll") << QByteArray() << 404
                                        << QByteArray();
    // An invalid registration still gets 200 "OK". The checks in routesByExactMethodAndPath show
    // it connects nothing.
    QTest::newRow("invalid registration") << QByteArray("POST") << QByteArray("/register")
                                          << QByteArray("{\"type\":\"page\"}") << 200 << QByteArray("OK");
    QTest::newRow("answer not JSON") << QByteArray("POST") << QByteArray("/response") << QByteArray("nope") << 400
                                     << QByteArray();
    // An id that is not text counts as missing.
    QTest::newRow("answer without id") << QByteArray("POST") << QByteArray("/response")
                                       << QByteArray("{\"id\":5,\"success\":true}") << 400 << QByteArray();
    // The program queues its commands in-process; no one queues them over HTTP.
    QTest::newRow("no command route") << QByteArray("POST") << QByteArray("/command")
                                      << json(command(u"c1"_s)) << 404 << QByteArray();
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
    // Shows the /command row queued nothing under its id.
    QVERIFY(!m_server->hasIssuedCommand(u"c1"_s));
}

void BrowserServerTests::answersOnlyItsOwnHostAndExtensionOrigins_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("allowOrigin");

    // %1 stands for the bridge's port.
    QTest::newRow("localhost") << QByteArray("Host: localhost:%1") << 204 << QByteArray();
    // The host name matches without regard to case.
    QTest::newRow("localhost in capitals") << QByteArray("Host: LOCALHOST:%1") << 204 << QByteArray();
    QTest::newRow("IPv4 loopback") << QByteArray("Host: 127.0.0.1:%1") << 204 << QByteArray();
    QTest::newRow("IPv6 loopback") << QByteArray("Host: [::1]:%1") << 204 << QByteArray();
    QTest::newRow("extension origin echoed") << QByteArray("Host: localhost:%1\r\nOrigin: chrome-extension://abc")
                                             << 204 << QByteArray("chrome-extension://abc");
    // A name other than the loopback names is refused even on the right port.
    QTest::newRow("rebound name") << QByteArray("Host: evil.example:%1") << 403 << QByteArray();
    QTest::newRow("wrong port") << QByteArray("Host: localhost:1") << 403 << QByteArray();
    QTest::newRow("no port") << QByteArray("Host: localhost") << 403 << QByteArray();
    QTest::newRow("no host") << QByteArray("X-Nothing: 1") << 403 << QByteArray();
    // A second Host line is refused as framing, with 400, before any host check.
    QTest::newRow("second host header") << QByteArray("Host: localhost:%1\r\nhost: evil.example:%1") << 400
                                        << QByteArray();
    QTest::newRow("web page origin") << QByteArray("Host: localhost:%1\r\nOrigin: http://evil.example") << 403
                                     << QByteArray();
    // The literal origin "null" is refused.
    QTest::newRow("opaque origin") << QByteArray("Host: localhost:%1\r\nOrigin: null") << 403 << QByteArray();
    // Only the bare extension origin of the echoed row passes; this dotted one is refused.
    QTest::newRow("extension origin with path")
        << QByteArray("Host: localhost:%1\r\nOrigin: chrome-extension://abc.evil.example") << 403 << QByteArray();
}

void BrowserServerTests::answersOnlyItsOwnHostAndExtensionOrigins()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(QByteArray, allowOrigin);

    // The placeholder is replaced by the port the bridge got in init.
    head.replace("%1", QByteArray::number(m_server->port()));
    // Built by hand so the Host line can be missing or wrong. The pairing header is included, so
    // only the host and origin decide the status.
    const Reply reply = exchange("GET /poll HTTP/1.1\r\n" + head + "\r\n" + pairingHeader() + "\r\n\r\n");

    QCOMPARE(reply.status, status);
    QVERIFY(reply.closedByServer);
    QCOMPARE(reply.header("Access-Control-Allow-Origin"), allowOrigin);
    QCOMPARE(reply.header("Connection"), QByteArray("close"));
    // A refused poll must not count as the extension's.
    QCOMPARE(m_server->isExtensionConnected(), status == 204);
}

void BrowserServerTests::refusesUnframeableRequestsAndCloses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    // The negative length is refused even though "/command" has no route.
    QTest::newRow("negative length") << QByteArray("POST /command HTTP/1.1\r\nContent-Length: -1\r\n\r\n{}") << 400;
    QTest::newRow("huge length") << QByteArray("POST /response HTTP/1.1\r\nContent-Length: 9999999999\r\n\r\n")
                                 << 400;
    QTest::newRow("one-word request line") << QByteArray("HELLO\r\n\r\n") << 400;
    // Seventy KiB of header without an end get 431.
    QTest::newRow("endless header block") << "GET /poll HTTP/1.1\r\nX: " + QByteArray(70 * 1024, 'a') << 431;
    // Answered at once: none of these can turn into a request by waiting.
    QTest::newRow("bare line feeds") << QByteArray("GET /poll HTTP/1.1\nHost: localhost\n\n") << 400;
    // Bytes that are not text are refused as soon as they are read.
    QTest::newRow("binary garbage") << QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00", 8) << 400;
}

void BrowserServerTests::refusesUnframeableRequestsAndCloses()
{
    QFETCH(QByteArray, bytes);
    // Far beyond the wait below, so only the framing can answer.
    BrowserServer::Limits limits;
    // The header deadline is set far out, so a refusal here must come from the framing, not from a
    // time-out.
    limits.connection.headerTimeout = std::chrono::seconds(60);
    m_server->setLimits(limits);

    const Reply reply = exchange(bytes);

    QTEST(reply.status, "status");
    QVERIFY(reply.closedByServer);
    // Refusals carry no body.
    QVERIFY(reply.body.isEmpty());
}

void BrowserServerTests::answersSplitRequestOnceBodyArrived()
{
    const QByteArray body = json({{u"type"_s, u"extension"_s}});
    const QByteArray bytes = request("POST", "/register", body);
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");

    RawClient client(m_server->port());
    // The first write ends inside the request line.
    client.write(bytes.first(10));
    QTest::qWait(20);
    // This slice ends exactly after the blank line: it runs from byte 10 to headerEnd + 4.
    client.write(bytes.sliced(10, headerEnd + 4 - 10));
    QTest::qWait(20);
    // Headers alone get no answer while the declared body is still missing.
    QVERIFY(client.received().isEmpty());
    client.write(bytes.sliced(headerEnd + 4));

    const Reply reply = client.waitForReply();
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("OK"));
    // The split request is read as one, and the registration takes effect.
    QVERIFY(m_server->isExtensionConnected());
}

void BrowserServerTests::refusesRepeatedDecisiveHeaders_data()
{
    QTest::addColumn<QByteArray>("extraHeader");

    // Each is a second copy of one the request already has.
    QTest::newRow("host, same spelling and value") << QByteArray("Host: localhost:%1");
    // request() adds neither Origin nor Content-Length, so these rows bring two copies each. The
    // host and pairing rows repeat a line request() already writes.
    QTest::newRow("origin") << QByteArray("Origin: chrome-extension://abc\r\nOrigin: chrome-extension://abc");
    QTest::newRow("content length") << QByteArray("Content-Length: 0\r\ncontent-length: 0");
    QTest::newRow("pairing secret") << QByteArray("%2");
}

void BrowserServerTests::refusesRepeatedDecisiveHeaders()
{
    QFETCH(QByteArray, extraHeader);
    // %1 becomes the port and %2 the whole pairing header line.
    extraHeader.replace("%1", QByteArray::number(m_server->port())).replace("%2", pairingHeader());

    const Reply reply = exchange(request("GET", "/poll", {}, {extraHeader}));

    QCOMPARE(reply.status, 400);
    QVERIFY(reply.closedByServer);
    QVERIFY(!m_server->isExtensionConnected());
}

// --- Pairing ---------------------------------------------------------------

void BrowserServerTests::refusesRequestsWithoutThePairingSecret_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("secret");

    const QByteArray answer = json({{u"id"_s, u"c1"_s}, {u"success"_s, true}, {u"result"_s, u"forged"_s}});
    // Sixty-four hex digits, the same length and alphabet as the real secret text that
    // pairedCopyOfTheExtensionOpensTheBridge matches, but not its value.
    const QByteArray wrongSecret = QByteArray(64, 'a');
    // What an <img> on a web page or another local process sends.
    QTest::newRow("poll without secret") << QByteArray("GET") << QByteArray("/poll") << QByteArray() << QByteArray();
    // The unpaired rows below all get 401. Only the pairing check's exact form, a registration
    // with a nonce and no secret, is answered without one.
    QTest::newRow("poll with a wrong secret") << QByteArray("GET") << QByteArray("/poll") << QByteArray()
                                              << wrongSecret;
    QTest::newRow("poll with a short secret") << QByteArray("GET") << QByteArray("/poll") << QByteArray()
                                              << QByteArray("a");
    QTest::newRow("answer without secret") << QByteArray("POST") << QByteArray("/response") << answer << QByteArray();
    QTest::newRow("answer with a wrong secret") << QByteArray("POST") << QByteArray("/response") << answer
                                                << wrongSecret;
    // With neither the secret nor a nonce, a registration is not a pairing check.
    QTest::newRow("registration without secret or nonce")
        << QByteArray("POST") << QByteArray("/register") << json({{u"type"_s, u"extension"_s}}) << QByteArray();
    QTest::newRow("invalid registration without secret")
        << QByteArray("POST") << QByteArray("/register") << json({{u"type"_s, u"page"_s}}) << QByteArray();
    QTest::newRow("registration with a wrong secret")
        << QByteArray("POST") << QByteArray("/register") << json({{u"type"_s, u"extension"_s}, {u"nonce"_s, u"n"_s}})
        << wrongSecret;
    // An unknown path gets 401 rather than 404 when the request has no secret.
    QTest::newRow("unknown path without secret") << QByteArray("GET") << QByteArray("/status") << QByteArray()
                                                 << QByteArray();
}

void BrowserServerTests::refusesRequestsWithoutThePairingSecret()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, secret);

    // The setup gives a forged request something to spoil: the extension is registered, c1 has
    // been handed out and awaits an answer, and c2 waits in the queue.
    registerExtension();
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), BrowserServer::EnqueueOutcome::Queued);
    // Handed out, so a forged answer would have something to answer.
    QCOMPARE(poll().status, 200);
    // After c1 was handed out by the poll, c2 is queued for the next one.
    QCOMPARE(m_server->enqueueCommand(command(u"c2"_s)), BrowserServer::EnqueueOutcome::Queued);
    // Only one connection change so far, from the registration; the check after the refusal must
    // still see one.
    QTRY_COMPARE(m_connectionChanges.size(), 1);

    // The secret header is sent only when the row has one, and request() is told to leave out its
    // own.
    const QByteArrayList headers =
        secret.isEmpty() ? QByteArrayList() : QByteArrayList{QByteArray(bridgePairingHeader) + ": " + secret};
    const Reply reply = exchange(request(method, path, body, headers, false));

    QCOMPARE(reply.status, 401);
    QVERIFY(reply.body.isEmpty());
    QVERIFY(reply.closedByServer);
    // Exactly one warning, so the refusal is logged once and nothing else is warned about.
    QCOMPARE(m_log->messages(Logger::Level::Warning, Logger::Category::Browser),
             QStringList{u"[BROWSER_SERVER] Refusing request without the pairing secret"_s});
    // Nothing changed: the queued command is still there for the extension,
    // no answer went on, nobody was told about a connection.
    QTest::qWait(20);
    QVERIFY(m_responses.isEmpty());
    QCOMPARE(m_connectionChanges.size(), 1);
    QVERIFY(m_server->hasIssuedCommand(u"c1"_s));
    // c2 is still queued: the refused poll did not hand it out.
    QCOMPARE(jsonObject(poll().body).value(u"id"_s).toString(), u"c2"_s);
}

void BrowserServerTests::registerProvesThePairingToTheExtension()
{
    // secretText is the secret in hex; fromHex gives the raw key bytes.
    const QByteArray secret = QByteArray::fromHex(m_server->pairing().secretText());
    QCOMPARE(secret.size(), BridgePairing::secretBytes);
    const QString nonce = u"3f1c9a"_s;
    // The proof is the hex HMAC-SHA256 of the nonce's UTF-8 bytes, keyed with the secret.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(nonce.toUtf8(), secret, QCryptographicHash::Sha256).toHex();

    // The extension asks before it sends its secret: the answer proves the
    // bridge, and the question alone changes nothing.
    const Reply handshake =
        exchange(request("POST", "/register", json({{u"type"_s, u"extension"_s}, {u"nonce"_s, nonce}}), {}, false));
    // Without the secret, a registration that carries a nonce is answered with the proof as JSON.
    QCOMPARE(handshake.status, 200);
    QCOMPARE(handshake.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(jsonObject(handshake.body).value(u"proof"_s).toString().toLatin1(), expected);
    QTest::qWait(20);
    // The pairing check alone does not connect the extension.
    QVERIFY(!m_server->isExtensionConnected());
    QVERIFY(m_connectionChanges.isEmpty());

    // Another nonce, another proof.
    const Reply other =
        exchange(request("POST", "/register", json({{u"type"_s, u"extension"_s}, {u"nonce"_s, u"other"_s}}), {}, false));
    // The proof depends on the nonce.
    QVERIFY(jsonObject(other.body).value(u"proof"_s).toString().toLatin1() != expected);

    // With the secret the same request registers the extension as well.
    const Reply paired = post("/register", json({{u"type"_s, u"extension"_s}, {u"nonce"_s, nonce}}));
    // With the secret, the proof is still returned, and the registration takes effect too.
    QCOMPARE(jsonObject(paired.body).value(u"proof"_s).toString().toLatin1(), expected);
    QVERIFY(m_server->isExtensionConnected());
    QTRY_COMPARE(m_connectionChanges, QList<bool>{true});
}

void BrowserServerTests::pairedCopyOfTheExtensionOpensTheBridge()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // loadOrCreate makes the secret inside the folder it is given. PairedExtensionFolder::refresh
    // then writes the user's copy of the extension there with that secret.
    const std::optional<BridgePairing> pairing = BridgePairing::loadOrCreate(data.filePath(u"app"_s));
    QVERIFY(pairing.has_value());
    const QString copy = data.filePath(u"app/chrome-extension"_s);
    const std::optional<QString> problem = PairedExtensionFolder::refresh(PairedExtensionFolder::shippedFolder(), copy, *pairing);
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));

    QFile config(copy + u"/config.js"_s);
    QVERIFY(config.open(QIODevice::ReadOnly));
    // The copy's config.js holds the secret as 64 lowercase hex digits in single quotes.
    const QRegularExpressionMatch secretLine =
        QRegularExpression(u"PAIRING_SECRET = '([0-9a-f]{64})';"_s).match(QString::fromUtf8(config.readAll()));
    QVERIFY(secretLine.hasMatch());
    const QByteArray secret = secretLine.captured(1).toLatin1();

    // A bridge with the kept secret (a later start of the program) takes the copy's requests.
    m_server = std::make_unique<BrowserServer>(*BridgePairing::loadOrCreate(data.filePath(u"app"_s)));
    // Replacing m_server destroys the server from init. The checks below use the new one with the
    // stored secret.
    m_server->start(0);
    const QByteArrayList header{QByteArray(bridgePairingHeader) + ": " + secret};
    // The secret read from the copy's file, sent on its own, admits the poll.
    QCOMPARE(exchange(request("GET", "/poll", {}, header, false)).status, 204);
    QVERIFY(m_server->isExtensionConnected());
}

// --- Slow, idle and greedy peers --------------------------------------------

void BrowserServerTests::answers408ToSlowRequests_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("status");

    // A valid registration body; a paired one in the rows that use `head`.
    const QByteArray body = json({{u"type"_s, u"extension"_s}});
    // %1 stands for the port, %2 for the pairing header.
    const QByteArray head = "POST /register HTTP/1.1\r\nHost: localhost:%1\r\n%2\r\nContent-Length: "
                            + QByteArray::number(body.size()) + "\r\n\r\n";
    // Each step moves 300 ms, the header deadline set below, so the unfinished header block gets
    // 408.
    QTest::newRow("header block never ends") << QByteArrayList{"GET /poll HTTP/1.1\r\nHost: localhost:%1\r\n"} << 300
                                             << 408;
    QByteArrayList trickle;
    // Thirty-eight bytes, one per 25 ms. Each gap stays under the 150 ms stall limit, but 300 ms
    // have passed by the twelfth byte, and the header block is still open.
    for (const char byte : QByteArray("GET /poll HTTP/1.1\r\nX-Slow: 0123456789"))
        trickle.append(QByteArray(1, byte));
    // Every byte comes in time, but the header block as a whole does not.
    QTest::newRow("header block trickles in") << trickle << 25 << 408;
    // A paired body gets its first second, and then must keep up the rate.
    QTest::newRow("paired body stalls") << QByteArrayList{head + body.first(3)} << 2000 << 408;
    // The header block comes at once, then the 20-byte body one byte every 20 ms. That is 400 ms
    // in all, past the 300 ms header deadline, yet it gets 200, because a paired body is timed on
    // its own.
    QByteArrayList steadyBody{head};
    for (const char byte : body)
        steadyBody.append(QByteArray(1, byte));
    QTest::newRow("paired body keeps coming") << steadyBody << 20 << 200;
    // The pairing check's small body has no time of its own: it must be in
    // by the header deadline, however steadily it comes.
    const QByteArray handshake = json({{u"type"_s, u"extension"_s}, {u"nonce"_s, u"abc"_s}});
    // Without the pairing header. The 34-byte body takes about 680 ms at 20 ms a byte, well past
    // the 300 ms header deadline, so it gets 408.
    QByteArrayList handshakeTrickle{"POST /register HTTP/1.1\r\nHost: localhost:%1\r\nContent-Length: "
                                    + QByteArray::number(handshake.size()) + "\r\n\r\n"};
    for (const char byte : handshake)
        handshakeTrickle.append(QByteArray(1, byte));
    QTest::newRow("pairing check's body trickles in") << handshakeTrickle << 20 << 408;
}

void BrowserServerTests::answers408ToSlowRequests()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, stepMs);
    BrowserServer::Limits limits;
    // These two limits apply only to this test's server; other tests keep the defaults.
    limits.connection.headerTimeout = std::chrono::milliseconds(300);
    limits.connection.stallTimeout = std::chrono::milliseconds(150);
    m_server->setLimits(limits);

    RawClient client(m_server->port());
    // Each chunk is written and delivered, then the fake clock moves by stepMs and the bridge can
    // react. The loop stops as soon as the bridge has closed.
    for (QByteArray chunk : chunks) {
        // Substituted per chunk, because the rows were built before this test's port and secret
        // were known.
        chunk.replace("%1", QByteArray::number(m_server->port())).replace("%2", pairingHeader());
        client.write(chunk);
        settle();
        if (client.isClosed())
            break;
        m_timers->advance(std::chrono::milliseconds(stepMs));
        settle();
        if (client.isClosed())
            break;
    }
    const Reply reply = client.waitForReply();

    QTEST(reply.status, "status");
    QVERIFY(reply.closedByServer);
}

void BrowserServerTests::closesPairedBodiesBelowTheMinimumRate_data()
{
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("closedAfterSeconds");

    // 64 KB/s after the first second: 640 KB may take 11 s.
    QTest::newRow("100 KB/s") << 100 * 1024 << 200 << 6;
    // Traced: at 64 KiB a second, the tenth write completes the 640 KiB. Nine seconds have been
    // advanced by then, as the row expects. At 100 KiB a second the seventh write completes it,
    // after six seconds.
    QTest::newRow("just the minimum") << 64 * 1024 << 200 << 9;
    // Due: 64 KB after 2 s, 128 KB after 3 s; 96 KB had come.
    QTest::newRow("32 KB/s") << 32 * 1024 << 408 << 3;
    // The pace that kept the earlier bridge's stall timer happy.
    QTest::newRow("a byte every 5 s") << 0 << 408 << 2;
}

void BrowserServerTests::closesPairedBodiesBelowTheMinimumRate()
{
    QFETCH(int, bytesPerSecond);
    QFETCH(int, status);
    // An issued command makes the paired /response body worth reading to its end.
    registerExtension();
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), BrowserServer::EnqueueOutcome::Queued);
    QCOMPARE(poll().status, 200);

    // 640 KB in all.
    const QByteArray body = json({{u"id"_s, u"c1"_s}, {u"result"_s, QString(640 * 1024 - 23, u'x')}});
    // The 23 bytes of JSON around the 'x's bring the body to exactly 640 KiB.
    QCOMPARE(body.size(), 640 * 1024);
    const QByteArray bytes = request("POST", "/response", body);
    const qsizetype bodyStart = bytes.indexOf("\r\n\r\n") + 4;

    const auto refusedAsTooSlow = [this] {
        return m_log->count(Logger::Level::Warning, Logger::Category::Browser,
                            u"[BROWSER_SERVER] Refusing request that came too slowly"_s);
    };
    RawClient client(m_server->port());
    // The whole header block goes first, at no cost in time; only the body is paced.
    client.write(bytes.first(bodyStart));
    qsizetype sent = bodyStart;
    int seconds = 0;
    // One second at a time: what the peer sends in it, then the time passes.
    while (seconds < 60) {
        // A rate of 0 means one byte at seconds 0, 5, 10 and so on, and none in between.
        const qsizetype step = bytesPerSecond > 0 ? bytesPerSecond : (seconds % 5 == 0 ? 1 : 0);
        // The last step is cut to what remains of the request.
        const qsizetype now = std::min<qsizetype>(step, bytes.size() - sent);
        if (now > 0)
            client.write(bytes.sliced(sent, now));
        sent += now;
        settle();
        if (sent == bytes.size())
            break;
        m_timers->advance(std::chrono::seconds(1));
        // seconds counts the time advanced, so it records when the bridge gave up or the body
        // completed.
        ++seconds;
        // The bridge decides while the time passes.
        if (refusedAsTooSlow() > 0)
            break;
    }
    const Reply reply = client.waitForReply();

    QTEST(reply.status, "status");
    QTEST(seconds, "closedAfterSeconds");
    if (status == 200)
        QTRY_COMPARE(m_responses.size(), 1);
    else
        QVERIFY(m_responses.isEmpty());
    // A body that completes is never counted as too slow; a refused one is counted once.
    QCOMPARE(refusedAsTooSlow(), status == 408 ? 1 : 0);
}

void BrowserServerTests::refusesUnpairedBodiesBeforeReadingThem_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("headers");

    const QByteArray wrongSecret = QByteArray(bridgePairingHeader) + ": " + QByteArray(64, 'a');
    QTest::newRow("answer without secret") << QByteArray("POST") << QByteArray("/response") << QByteArrayList();
    QTest::newRow("answer with a wrong secret") << QByteArray("POST") << QByteArray("/response")
                                                << QByteArrayList{wrongSecret};
    QTest::newRow("registration with a wrong secret")
        << QByteArray("POST") << QByteArray("/register") << QByteArrayList{wrongSecret};
    // A body declared on an OPTIONS request also gets 401 before any of it is read.
    QTest::newRow("options with a body") << QByteArray("OPTIONS") << QByteArray("/poll") << QByteArrayList();
    QTest::newRow("unknown path") << QByteArray("PUT") << QByteArray("/upload") << QByteArrayList();
}

void BrowserServerTests::refusesUnpairedBodiesBeforeReadingThem()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, headers);

    // The body is declared and never sent: only the header block can answer.
    RawClient client(m_server->port());
    // Declares 32 MiB, exactly what the framing allows, and sends one byte of it.
    client.write(method + ' ' + path + " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(m_server->port())
                 + "\r\n" + (headers.isEmpty() ? QByteArray() : headers.join("\r\n") + "\r\n")
                 + "Content-Length: 33554432\r\n\r\n{");
    const Reply reply = client.waitForReply();

    QCOMPARE(reply.status, 401);
    QVERIFY(reply.closedByServer);
    // The fake clock never moved, so the 401 came from the header block, not from a deadline.
    QCOMPARE(m_timers->now(), std::chrono::milliseconds(0));
    QCOMPARE(m_log->count(Logger::Level::Warning, Logger::Category::Browser,
                          u"[BROWSER_SERVER] Refusing request without the pairing secret"_s),
             1);

    // The pairing check takes no more than its nonce needs, either.
    const QByteArray bigCheck = json({{u"type"_s, u"extension"_s}, {u"nonce"_s, QString(2000, u'a')}});
    // The pairing check's body is capped too: a nonce of 2000 characters gets 401.
    QCOMPARE(exchange(request("POST", "/register", bigCheck, {}, false)).status, 401);
}

void BrowserServerTests::slowDeclaredBodiesDoNotBlockTheExtension()
{
    const QByteArray port = QByteArray::number(m_server->port());
    // There is no blank line here; each writer below adds its own end to the header block.
    const QByteArray huge = "POST /response HTTP/1.1\r\nHost: localhost:" + port + "\r\nContent-Length: 33554432\r\n";

    // Two strangers declare 32 MB each and send a byte: refused there and then.
    std::vector<std::unique_ptr<RawClient>> strangers;
    // Each stranger finishes its header block and sends one byte of the declared body.
    for (int i = 0; i < 2; ++i) {
        strangers.push_back(std::make_unique<RawClient>(m_server->port()));
        strangers.back()->write(huge + "\r\n{");
    }
    for (const auto &stranger : strangers) {
        const Reply reply = stranger->waitForReply();
        QCOMPARE(reply.status, 401);
        QVERIFY(reply.closedByServer);
    }

    // Even a paired body counts only what has come, not what it declares.
    RawClient slowPaired(m_server->port());
    // The same declaration with the secret is kept open and read on, because only the one byte it
    // sent is held.
    slowPaired.write(huge + pairingHeader() + "\r\n\r\n{");
    settle();
    // Still open after the delivery, while its body is far from complete.
    QVERIFY(!slowPaired.isClosed());

    // Meanwhile the extension registers and answers with bodies of its own.
    QCOMPARE(post("/register", json({{u"type"_s, u"extension"_s}})).status, 200);
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), BrowserServer::EnqueueOutcome::Queued);
    QCOMPARE(poll().status, 200);
    // A 4 MiB result is read and answered in full while the 32 MiB trickle stays open.
    const QByteArray screenshot = json({{u"id"_s, u"c1"_s}, {u"result"_s, QString(4 * 1024 * 1024, u'x')}});
    QCOMPARE(post("/response", screenshot).status, 200);
    QTRY_COMPARE(m_responses.size(), 1);
    QVERIFY(m_responses.first().success);

    // The trickle is closed once it falls behind.
    m_timers->advance(std::chrono::seconds(2));
    // Two seconds pass with one byte sent, below the minimum rate, so the trickle gets 408.
    QCOMPARE(slowPaired.waitForReply().status, 408);
}

void BrowserServerTests::limitsBodiesHeldTogether()
{
    BrowserServer::Limits limits;
    // Caps the body bytes held across all open connections together.
    limits.bodyBudgetBytes = 1000;
    m_server->setLimits(limits);
    const QByteArray body = json({{u"type"_s, u"extension"_s}, {u"pad"_s, QString(571, u'x')}});
    // The 29 bytes of JSON around the 571 'x's make 600.
    QCOMPARE(body.size(), 600);
    const QByteArray bytes = request("POST", "/register", body);
    const qsizetype bodyStart = bytes.indexOf("\r\n\r\n") + 4;

    // What a body declares holds nothing; what has come of it does.
    RawClient first(m_server->port());
    // This connection holds 10 body bytes. The other 590 it declared are not counted.
    first.write(bytes.first(bodyStart + 10));
    settle();
    // 10 held plus 600 stays within the 1000-byte budget.
    QCOMPARE(exchange(bytes).status, 200);
    // This connection now holds 490 bytes. Another 600 would make 1090, over the budget.
    first.write(bytes.sliced(bodyStart + 10, 480));
    settle();

    const Reply refused = exchange(bytes);
    QCOMPARE(refused.status, 413);
    QVERIFY(refused.closedByServer);
    QCOMPARE(m_log->count(Logger::Level::Warning, Logger::Category::Browser,
                          u"[BROWSER_SERVER] Refusing request body: the bridge holds too much already"_s),
             1);
    // A smaller body still fits beside it.
    QCOMPARE(post("/register", json({{u"type"_s, u"extension"_s}, {u"pad"_s, QString(300, u'x')}})).status, 200);

    // The rest of the body arrives and the request is answered.
    first.write(bytes.sliced(bodyStart + 490));
    // Once it is answered, its 490 bytes are released, so a full 600-byte body fits again.
    QCOMPARE(first.waitForReply().status, 200);
    // Once answered, its bytes are given back.
    QCOMPARE(exchange(bytes).status, 200);
}

void BrowserServerTests::makesRoomByClosingTheOldestStranger()
{
    BrowserServer::Limits limits;
    limits.maxConnections = 3;
    // Three connections in all, at most two of them without the secret shown.
    limits.maxUnauthenticatedConnections = 2;
    m_server->setLimits(limits);
    // There is no blank line, so these requests never complete and their connections just wait.
    const QByteArray idleHead =
        "GET /poll HTTP/1.1\r\nHost: localhost:" + QByteArray::number(m_server->port()) + "\r\n";
    // Opens a connection, writes the bytes and lets the bridge react before returning.
    const auto open = [this](const QByteArray &bytes) {
        auto client = std::make_unique<RawClient>(m_server->port());
        client->write(bytes);
        settle();
        return client;
    };
    // A paired body on its way holds its connection's place.
    const QByteArray body = json({{u"type"_s, u"extension"_s}});
    // All of the body is cut off except its first byte, so the header block with the secret has
    // arrived and the body is still on its way.
    const QByteArray pairedHead = request("POST", "/register", body).chopped(body.size() - 1);

    auto first = open(idleHead);
    auto second = open(idleHead);
    // Strangers may hold two places: the third closes the oldest, unanswered.
    auto third = open(idleHead);
    QVERIFY(waitUntil([&] { return first->isClosed(); }, 2000));
    // The closed stranger got no reply at all, not even an error status.
    QVERIFY(first->received().isEmpty());
    QVERIFY(!second->isClosed());
    QVERIFY(!third->isClosed());

    // Every connection starts as a stranger, the extension's too: it makes
    // its own room, and keeps its place once it has shown the secret.
    auto paired = open(pairedHead);
    // The paired connection arrives as a third stranger, so second, the oldest, is closed. Once
    // its headers are read it holds a paired place.
    QVERIFY(waitUntil([&] { return second->isClosed(); }, 2000));
    // The strangers are now third and fourth; paired holds the remaining place.
    auto fourth = open(idleHead);
    QVERIFY(!paired->isClosed());
    QVERIFY(!third->isClosed());

    // Three places in all: the extension's next request closes the oldest
    // stranger, never the paired one.
    QCOMPARE(exchange(request("GET", "/poll")).status, 204);
    // The extension's poll needs a fourth place, so third, the oldest stranger, is closed; the
    // paired connection is kept.
    QVERIFY(third->isClosed());
    QVERIFY(!paired->isClosed());
    QVERIFY(!fourth->isClosed());

    // When every place has shown the secret, a newcomer is closed at once.
    auto paired2 = open(pairedHead);
    // The second new paired connection needs a fourth place and closes fourth, the last stranger.
    // All three places are then paired.
    auto paired3 = open(pairedHead);
    QVERIFY(waitUntil([&] { return fourth->isClosed(); }, 2000));
    RawClient refused(m_server->port());
    // With no stranger left to close, the newcomer is closed at once and gets no reply.
    QVERIFY(waitUntil([&] { return refused.isClosed(); }, 2000));
    QVERIFY(refused.received().isEmpty());
    for (const auto *holder : {paired.get(), paired2.get(), paired3.get()})
        QVERIFY(!holder->isClosed());

    // A place that comes free serves the next one.
    paired->write(QByteArray(body.sliced(1)));
    // The rest of the body completes paired's request, and its place comes free.
    QCOMPARE(paired->waitForReply().status, 200);
    settle();
    // The freed place takes the next poll.
    QCOMPARE(exchange(request("GET", "/poll")).status, 204);
}

void BrowserServerTests::keepsTheExtensionInUnderAFloodOfStrangers()
{
    // Forty strangers, each opening a new connection as soon as its last is
    // closed, against the default 32 places.
    const QByteArray idleHead =
        "GET /poll HTTP/1.1\r\nHost: localhost:" + QByteArray::number(m_server->port()) + "\r\n";
    // Each of the forty sockets reconnects as soon as it is closed, so the bridge is always full
    // of strangers.
    Flood flood(m_server->port(), idleHead, 40);
    // Eighty opened means the bridge has been closing strangers and they have been coming back.
    QVERIFY(waitUntil([&] { return flood.opened() >= 80; }));

    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        // Even attempts poll and odd ones register, so both routes are checked under load.
        const QByteArray bytes = i % 2 == 0 ? request("GET", "/poll")
                                            : request("POST", "/register", json({{u"type"_s, u"extension"_s}}));
        const Reply reply = sendAsTheExtension(bytes);
        // An attempt counts only with the status its route gives: 204 for a poll, 200 for a
        // registration.
        if (reply.status == (i % 2 == 0 ? 204 : 200))
            ++answered;
    }
    const int opened = flood.opened();
    flood.stop();

    QCOMPARE(answered, 20);
    // More than a hundred opened shows the strangers kept being closed and kept coming back while
    // the extension was served.
    QVERIFY2(opened > 100, qPrintable(QString::number(opened)));
    // However many were closed to make room, that is one line now...
    const QString line = u"[BROWSER_SERVER] Too many open connections"_s;
    // Only the warning lines that contain the too-many-connections text.
    const auto linesAbout = [&] {
        return m_log->messages(Logger::Level::Warning, Logger::Category::Browser).filter(line);
    };
    QCOMPARE(linesAbout(), QStringList{line});
    // ... and one with the count when the interval ends.
    m_timers->advance(std::chrono::seconds(10));
    // At the end of the 10 s interval, one summary line with the count is added.
    const QStringList lines = linesAbout();
    QCOMPARE(lines.size(), 2);
    // \Q and \E make the log text match literally, whatever characters it holds.
    const QRegularExpressionMatch count =
        QRegularExpression(u"^\\Q"_s + line + u"\\E \\((\\d+) times in the last 10 s\\)$"_s).match(lines.last());
    QVERIFY2(count.hasMatch(), qPrintable(lines.last()));
    QVERIFY(count.captured(1).toInt() > 0);
}

void BrowserServerTests::readsAWaitingRequestBeforeClosingItsConnection()
{
    BrowserServer::Limits limits;
    // One stranger's place, so a new stranger makes the bridge close the oldest connection that
    // has not shown the secret.
    limits.maxUnauthenticatedConnections = 1;
    m_server->setLimits(limits);

    // The extension's request and a stranger's connection are both waiting
    // when the bridge next looks: the stranger's would close the extension's
    // before its request was read, were that not read first.
    QTcpSocket extension;
    QByteArray received;
    QObject::connect(&extension, &QTcpSocket::readyRead, [&] { received += extension.readAll(); });
    extension.connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->port());
    QVERIFY(extension.waitForConnected(5000));
    // The request is written in full before the stranger connects, so both are waiting when the
    // bridge next looks.
    extension.write(request("GET", "/poll"));
    QVERIFY(extension.waitForBytesWritten(5000));
    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->port());
    QVERIFY(stranger.waitForConnected(5000));

    QVERIFY(waitUntil([&] { return extension.state() == QAbstractSocket::UnconnectedState; }));
    received += extension.readAll();
    // The extension's poll was read and answered first.
    QCOMPARE(parseReply(received).status, 204);
    QVERIFY(m_server->isExtensionPolling());
    // The stranger is still connected: the extension's connection closed on its own, so no
    // stranger had to be closed.
    QCOMPARE(stranger.state(), QAbstractSocket::ConnectedState);
}

// --- Commands --------------------------------------------------------------

void BrowserServerTests::commandWaitsForConnectedExtension()
{
    using Outcome = BrowserServer::EnqueueOutcome;
    // Before any poll or registration, the command is refused and logged twice: once at critical
    // level and once as an error naming the id.
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), Outcome::ExtensionNotConnected);
    QCOMPARE(m_log->messages(Logger::Level::Critical, Logger::Category::Browser),
             QStringList{u"🚨🚨🚨 [BROWSER_SERVER] REJECTING COMMAND - Chrome extension NOT REGISTERED!"_s});
    QCOMPARE(m_log->count(Logger::Level::Error, Logger::Category::Browser,
                          u"❌ [BROWSER_SERVER] Command c1 rejected - Extension must poll or register first"_s),
             1);
    QVERIFY(!m_server->hasIssuedCommand(u"c1"_s));

    // A poll admits commands as well as a registration does.
    QCOMPARE(poll().status, 204);
    // After the poll the same id is accepted, because the refusal did not hold it.
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), Outcome::Queued);
    QVERIFY(m_server->hasIssuedCommand(u"c1"_s));

    // A bridge that is not listening takes nothing the extension could fetch.
    m_server->stop();
    // After stop, enqueueCommand reports NotRunning.
    QCOMPARE(m_server->enqueueCommand(command(u"c2"_s)), Outcome::NotRunning);
    QVERIFY(!m_server->hasIssuedCommand(u"c2"_s));
}

void BrowserServerTests::deliversCommandsOldestFirst()
{
    using Outcome = BrowserServer::EnqueueOutcome;
    registerExtension();
    // Extra keys such as meta are delivered to the extension as they were queued.
    QCOMPARE(m_server->enqueueCommand(command(u"first"_s, {{u"meta"_s, QJsonObject{{u"source"_s, u"app"_s}}}})),
             Outcome::Queued);
    // The second command is queued 1.5 s later on the fake clock.
    m_now = m_now.addMSecs(1500);
    QCOMPARE(m_server->enqueueCommand(command(u"second"_s)), Outcome::Queued);

    const Reply first = poll();
    QCOMPARE(first.status, 200);
    QCOMPARE(first.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject delivered = jsonObject(first.body);
    QCOMPARE(delivered.value(u"id"_s).toString(), u"first"_s);
    // server_enqueued_at is the fake clock at enqueue time, as ISO text with milliseconds and Z.
    // The second command shows the 1.5 s step.
    QCOMPARE(delivered.value(u"server_enqueued_at"_s).toString(), u"2025-03-01T12:00:00.000Z"_s);
    QCOMPARE(delivered.value(u"params"_s).toObject().value(u"code"_s).toString(), u"return document.title"_s);
    QCOMPARE(delivered.value(u"meta"_s).toObject().value(u"source"_s).toString(), u"app"_s);

    const QJsonObject second = jsonObject(poll().body);
    QCOMPARE(second.value(u"id"_s).toString(), u"second"_s);
    QCOMPARE(second.value(u"server_enqueued_at"_s).toString(), u"2025-03-01T12:00:01.500Z"_s);
    // With the queue empty, the next poll gets 204.
    QCOMPARE(poll().status, 204);
    // Handed out, but still awaiting the answer.
    QVERIFY(m_server->hasIssuedCommand(u"first"_s));
}

void BrowserServerTests::validatesCommands_data()
{
    using Outcome = BrowserServer::EnqueueOutcome;
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("logPrefix");

    const QJsonObject script{{u"code"_s, u"SECRET_SCRIPT"_s}};
    // Each invalid row logs one error that starts with its prefix. Its script never appears in the
    // log.
    QTest::newRow("no id") << QJsonObject{{u"command"_s, u"execute"_s}, {u"params"_s, script}, {u"chat_id"_s, u"c"_s}}
                           << Outcome::InvalidCommand << u"[BROWSER_SERVER] Missing command id in payload: "_s;
    QTest::newRow("command not text")
        << QJsonObject{{u"id"_s, u"c1"_s}, {u"command"_s, 3}, {u"params"_s, script}, {u"chat_id"_s, u"c"_s}}
        << Outcome::InvalidCommand << u"[BROWSER_SERVER] Missing command type for command c1: "_s;
    QTest::newRow("no params, code elsewhere")
        << QJsonObject{{u"id"_s, u"c1"_s}, {u"command"_s, u"execute"_s}, {u"code"_s, u"SECRET_SCRIPT"_s},
                       {u"chat_id"_s, u"c"_s}}
        << Outcome::InvalidCommand << u"[BROWSER_SERVER] Missing params for command c1: "_s;
    // A chat id inside params is enough when there is none at the top level.
    QTest::newRow("chat id only in params")
        << QJsonObject{{u"id"_s, u"c1"_s}, {u"command"_s, u"execute"_s},
                       {u"params"_s, QJsonObject{{u"code"_s, u"SECRET_SCRIPT"_s}, {u"chat_id"_s, u"c"_s}}}}
        << Outcome::Queued << QString();
    // A top-level chat_id that is not text is refused, even though params holds a valid one.
    QTest::newRow("top-level chat id a number")
        << QJsonObject{{u"id"_s, u"c1"_s}, {u"command"_s, u"execute"_s}, {u"chat_id"_s, 7},
                       {u"params"_s, QJsonObject{{u"code"_s, u"SECRET_SCRIPT"_s}, {u"chat_id"_s, u"c"_s}}}}
        << Outcome::InvalidCommand << u"[BROWSER_SERVER] Missing chat_id for command c1: "_s;
}

void BrowserServerTests::validatesCommands()
{
    QFETCH(QJsonObject, object);
    QFETCH(BrowserServer::EnqueueOutcome, outcome);
    QFETCH(QString, logPrefix);

    registerExtension();
    // The registration's own lines are cleared, so only what the enqueue logs is counted.
    m_log->clear();

    QCOMPARE(m_server->enqueueCommand(object), outcome);
    const QStringList errors = m_log->messages(Logger::Level::Error, Logger::Category::Browser);
    if (logPrefix.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(logPrefix), qPrintable(errors.first()));
    }
    // Commands carry scripts; they never reach the log.
    QVERIFY(m_log->linesContaining(u"SECRET_SCRIPT"_s).isEmpty());
    // Only a queued command is known under its id afterwards.
    QCOMPARE(m_server->hasIssuedCommand(u"c1"_s), outcome == BrowserServer::EnqueueOutcome::Queued);
}

void BrowserServerTests::boundsTheCommandQueue()
{
    using Outcome = BrowserServer::EnqueueOutcome;
    BrowserServer::Limits limits;
    limits.maxPendingCommands = 3;
    // The script limit counts UTF-8 bytes of params.code.
    limits.maxScriptBytes = 100;
    m_server->setLimits(limits);
    registerExtension();

    const auto withScript = [](const QString &id, const QString &code) {
        return command(id, {{u"params"_s, QJsonObject{{u"code"_s, code}}}});
    };
    // The limit counts UTF-8 bytes: 50 two-byte letters fill it exactly.
    QCOMPARE(m_server->enqueueCommand(withScript(u"big"_s, QString(51, u'é'))), Outcome::ScriptTooLarge);
    // At two bytes each, 51 letters make 102 bytes, over the limit. The 50 here make exactly 100.
    QCOMPARE(m_server->enqueueCommand(withScript(u"c1"_s, QString(50, u'é'))), Outcome::Queued);
    QCOMPARE(m_server->enqueueCommand(command(u"c2"_s)), Outcome::Queued);
    // An id that is already queued is refused.
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), Outcome::DuplicateId);

    // Handed out but unanswered still counts, and still holds its id.
    QCOMPARE(jsonObject(poll().body).value(u"id"_s).toString(), u"c1"_s);
    // c1 is now handed out, and its id is still taken.
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), Outcome::DuplicateId);
    // c1, handed out, plus c2 and c3 waiting fill the three places.
    QCOMPARE(m_server->enqueueCommand(command(u"c3"_s)), Outcome::Queued);
    QCOMPARE(m_server->enqueueCommand(command(u"c4"_s)), Outcome::QueueFull);
    QVERIFY(!m_server->hasIssuedCommand(u"c4"_s));
    // Even the refused large script stays out of the log.
    QVERIFY(m_log->linesContaining(u"ééé"_s).isEmpty());

    // An answer frees its place and its id; the queue still holds c2 and c3.
    QCOMPARE(post("/response", json({{u"id"_s, u"c1"_s}})).status, 200);
    // An answer with just an id is enough to release the place and the id.
    QCOMPARE(m_server->enqueueCommand(command(u"c1"_s)), Outcome::Queued);
    QCOMPARE(jsonObject(poll().body).value(u"id"_s).toString(), u"c2"_s);
    QCOMPARE(jsonObject(poll().body).value(u"id"_s).toString(), u"c3"_s);
    // The re-queued c1 waits behind c2 and c3.
    QCOMPARE(jsonObject(poll().body).value(u"id"_s).toString(), u"c1"_s);
}

void BrowserServerTests::expiresCommandsTheExtensionNeverAnswers()
{
    using Outcome = BrowserServer::EnqueueOutcome;
    BrowserServer::Limits limits;
    // Handed-out commands expire 30 s after hand-out without an answer.
    limits.answerTimeout = std::chrono::seconds(30);
    m_server->setLimits(limits);
    registerExtension();
    // The tool_use_id is carried into the expiry's response.
    QCOMPARE(m_server->enqueueCommand(command(u"taken"_s, {{u"tool_use_id"_s, u"tool-1"_s}})), Outcome::Queued);
    QCOMPARE(poll().status, 200);
    QCOMPARE(m_server->enqueueCommand(command(u"waiting"_s)), Outcome::Queued);

    // The time-out runs from the hand-out, and only for what was handed out.
    m_now = m_now.addSecs(30);
    // At exactly 30 s after the hand-out nothing has expired; the step below adds 1 ms.
    QTest::qWait(30);
    QVERIFY(m_responses.isEmpty());
    m_now = m_now.addMSecs(1);
    // Only "taken" expires. "waiting" was never handed out, so its clock never started.
    QTRY_COMPARE(m_responses.size(), 1);

    const BrowserCommandResponse &expired = m_responses.first();
    QCOMPARE(expired.id, u"taken"_s);
    QCOMPARE(expired.chatId, u"chat-1"_s);
    QVERIFY(!expired.success);
    // The error names the time-out in seconds.
    QCOMPARE(expired.error, std::optional<QString>(u"The browser extension did not answer within 30 seconds"_s));
    QCOMPARE(expired.code, u"return document.title"_s);
    QCOMPARE(expired.toolUseId, std::optional<QString>(u"tool-1"_s));
    // The expiry's completedAt is the fake clock when it expired: 30 s and 1 ms after the start.
    QCOMPARE(expired.completedAt, startTime.addMSecs(30'001));
    QVERIFY(!m_server->hasIssuedCommand(u"taken"_s));
    QVERIFY(m_server->hasIssuedCommand(u"waiting"_s));

    // A late answer is not passed on a second time.
    QCOMPARE(post("/response", json({{u"id"_s, u"taken"_s}, {u"success"_s, true}})).status, 200);
    // A late answer to the expired command is accepted with 200, but no second response is
    // emitted.
    QTest::qWait(30);
    QCOMPARE(m_responses.size(), 1);
}

// --- Answers ---------------------------------------------------------------

void BrowserServerTests::forwardsAnswerWithCommandDetails()
{
    registerExtension();
    m_server->enqueueCommand(command(u"c1"_s, {{u"tool_use_id"_s, u"tool-9"_s}}));
    poll();
    // The answer arrives 4 s after the command was queued.
    m_now = m_now.addSecs(4);

    // With no success field, the answer counts as a success.
    const Reply reply = post("/response", json({{u"id"_s, u"c1"_s}, {u"result"_s, QJsonValue::Null}}));

    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("OK"));
    QTRY_COMPARE(m_responses.size(), 1);
    const BrowserCommandResponse &response = m_responses.first();
    QCOMPARE(response.id, u"c1"_s);
    QCOMPARE(response.chatId, u"chat-1"_s);
    QVERIFY(response.success);
    // An explicit null result counts as a result.
    QCOMPARE(response.rawResult, std::optional<QJsonValue>(QJsonValue::Null));
    QVERIFY(!response.error);
    QCOMPARE(response.code, u"return document.title"_s);
    QCOMPARE(response.enqueuedAt, startTime);
    // Without completed_at in the answer, completedAt is the time the answer arrived.
    QCOMPARE(response.completedAt, startTime.addSecs(4));
    QCOMPARE(response.toolUseId, std::optional<QString>(u"tool-9"_s));
    // An answered command is forgotten.
    QVERIFY(!m_server->hasIssuedCommand(u"c1"_s));
}

void BrowserServerTests::readsAnswerFields_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("failureLog");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<QDateTime>("completedAt");

    // When the answer's completed_at is absent or unreadable, completedAt falls back to the fake
    // time the answer arrived.
    const QDateTime receivedAt = startTime.addSecs(2);
    // The page's error text stays out of the log; its length is enough there.
    QTest::newRow("failure with error")
        << QJsonObject{{u"success"_s, false}, {u"error"_s, u"SECRET page text"_s}} << false
        << u"❌ [BROWSER_SERVER] Browser command c1 failed (16 characters of error)"_s << false << receivedAt;
    // The log line gives the error's length instead of its text: "SECRET page text" is 16
    // characters. An error that is not text counts as 0.
    QTest::newRow("failure without error") << QJsonObject{{u"success"_s, false}, {u"error"_s, 5}} << false
                                           << u"❌ [BROWSER_SERVER] Browser command c1 failed (0 characters of error)"_s
                                           << false << receivedAt;
    // A success field that is not a boolean counts as success, and the result is kept.
    QTest::newRow("unreadable flag counts as success")
        << QJsonObject{{u"success"_s, u"no"_s}, {u"result"_s, QJsonObject{{u"title"_s, u"x"_s}}}} << true << QString()
        << true << receivedAt;
    // completed_at is read with or without milliseconds.
    QTest::newRow("completion time with fraction")
        << QJsonObject{{u"completed_at"_s, u"2025-03-01T12:00:01.250Z"_s}} << true << QString() << false
        << startTime.addMSecs(1250);
    QTest::newRow("completion time in whole seconds")
        << QJsonObject{{u"completed_at"_s, u"2025-03-01T12:00:01Z"_s}} << true << QString() << false
        << startTime.addSecs(1);
    // An unreadable completion time falls back to the time the answer arrived.
    QTest::newRow("unreadable completion time") << QJsonObject{{u"completed_at"_s, u"yesterday"_s}} << true
                                                << QString() << false << receivedAt;
}

void BrowserServerTests::readsAnswerFields()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QString, failureLog);

    registerExtension();
    // The command is never polled, and its answer is still accepted.
    m_server->enqueueCommand(command(u"c1"_s));
    m_now = m_now.addSecs(2);
    fields.insert(u"id"_s, u"c1"_s);

    QCOMPARE(post("/response", json(fields)).status, 200);

    QTRY_COMPARE(m_responses.size(), 1);
    QTEST(m_responses.first().success, "success");
    QTEST(m_responses.first().rawResult.has_value(), "hasResult");
    QTEST(m_responses.first().completedAt, "completedAt");
    const QStringList errors = m_log->messages(Logger::Level::Error, Logger::Category::Browser);
    QCOMPARE(errors, failureLog.isEmpty() ? QStringList() : QStringList{failureLog});
    // Any line that contains the page's text must be at debug level.
    for (const QString &line : m_log->linesContaining(u"SECRET"_s))
        QVERIFY2(line.contains(u' ' + Logger::prefix(Logger::Level::Debug) + u' '), qPrintable(line));
}

void BrowserServerTests::ignoresAnswersToCommandsItNeverIssued()
{
    registerExtension();
    m_server->enqueueCommand(command(u"c1"_s));
    poll();
    post("/response", json({{u"id"_s, u"c1"_s}}));
    QTRY_COMPARE(m_responses.size(), 1);

    // An id never issued and an id already answered get the same treatment: 200 OK and a warning,
    // but no response.
    for (const QString &id : {u"never-issued"_s, u"c1"_s}) {
        const Reply reply = post("/response", json({{u"id"_s, id}, {u"chat_id"_s, u"chat-x"_s}}));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("OK"));
        QCOMPARE(m_log->count(Logger::Level::Warning, Logger::Category::Browser,
                              u"[BROWSER_SERVER] Ignoring response for unknown command "_s + id),
                 1);
    }
    QTest::qWait(20);
    // Still only the first answer.
    QCOMPARE(m_responses.size(), 1);
}

// --- Connection state ------------------------------------------------------

void BrowserServerTests::dropsConnectionAfterPollTimeout()
{
    poll();
    QTRY_COMPARE(m_connectionChanges, QList<bool>{true});

    // Exactly 15 s after the poll, the extension is still counted as connected.
    m_now = startTime.addSecs(15);
    QTest::qWait(30);
    QVERIFY(m_server->isExtensionConnected());
    QVERIFY(m_server->isExtensionPolling());

    // One ms later the poll time-out has passed, and the next check disconnects it.
    m_now = startTime.addMSecs(15'001);
    QTRY_VERIFY(!m_server->isExtensionConnected());
    QVERIFY(!m_server->isExtensionPolling());
    QTest::qWait(30);
    QCOMPARE(m_connectionChanges, (QList<bool>{true, false}));
    // The time-out is warned about once.
    QCOMPARE(m_log->messages(Logger::Level::Warning, Logger::Category::Browser),
             QStringList{u"⚠️ [BROWSER_SERVER] Extension connection timeout (no poll for 15s)"_s});

    // The next poll connects again and says so.
    poll();
    // A poll after the time-out connects again and emits true.
    QTRY_COMPARE(m_connectionChanges, (QList<bool>{true, false, true}));
}

void BrowserServerTests::registerNotifiesEveryTime()
{
    registerExtension();
    registerExtension();
    // Unlike a poll, every registration emits the change, even while the extension is already
    // connected.
    QTRY_COMPARE(m_connectionChanges, (QList<bool>{true, true}));
    QCOMPARE(m_log->count(Logger::Level::Info, Logger::Category::Browser,
                          u"✅✅✅ [BROWSER_SERVER] Chrome extension REGISTERED SUCCESSFULLY! Commands will now be accepted."_s),
             2);

    // Without a poll there is no poll time to run out.
    m_now = startTime.addSecs(60);
    // After 60 s it is still connected, because a registration alone starts no poll deadline.
    QTest::qWait(30);
    QVERIFY(m_server->isExtensionConnected());
    QVERIFY(!m_server->isExtensionPolling());

    // An invalid registration changes nothing and is warned about once.
    post("/register", "{\"type\":\"page\"}");
    QTest::qWait(20);
    QCOMPARE(m_connectionChanges.size(), 2);
    QCOMPARE(m_log->count(Logger::Level::Warning, Logger::Category::Browser,
                          u"[BROWSER_SERVER] Invalid registration request"_s),
             1);
}

void BrowserServerTests::remindsAboutMissingExtension()
{
    // Each reminder is this pair of info lines, naming the default folder of the extension's copy.
    const QStringList reminder{
        u"⏳ [BROWSER] Chrome extension not yet registered. Waiting for connection..."_s,
        u"💡 [BROWSER] Tip: Load the folder "_s + PairedExtensionFolder::defaultFolder()
            + u" in Chrome at chrome://extensions"_s,
    };
    const auto reminders = [this] {
        return m_log->messages(Logger::Level::Info, Logger::Category::Browser).filter(u"[BROWSER] "_s);
    };

    m_now = startTime.addSecs(30);
    QTest::qWait(30);
    // No reminder at exactly 30 s.
    QVERIFY(reminders().isEmpty());

    m_now = startTime.addMSecs(30'001);
    // Just past 30 s, one pair is logged.
    QTRY_COMPARE(reminders(), reminder);
    QTest::qWait(30);
    // No second pair until the next interval.
    QCOMPARE(reminders(), reminder);

    m_now = startTime.addSecs(61);
    // At 61 s a second pair has been logged.
    QTRY_COMPARE(reminders(), reminder + reminder);

    // Once an extension was seen the reminder stops for good, also after a time-out.
    poll();
    // A poll stops the reminders. The time-out after it brings none back.
    m_now = startTime.addSecs(200);
    QTRY_VERIFY(!m_server->isExtensionConnected());
    QTest::qWait(30);
    QCOMPARE(reminders(), reminder + reminder);
}

// --- Listening -------------------------------------------------------------

void BrowserServerTests::startRefusesBadAndTakenPorts()
{
    // A successful start logs the port it listens on.
    QCOMPARE(m_log->count(Logger::Level::Info, Logger::Category::Browser,
                          u"✅ [BROWSER_SERVER] Server listening on port "_s + QString::number(m_server->port())
                              + u" - Ready for Chrome extension"_s),
             1);

    BrowserServer other(BridgePairing::random());
    // Ports outside 0 to 65535 throw InvalidPort.
    for (const int port : {-1, 65536}) {
        try {
            other.start(port);
            QFAIL("an invalid port was accepted");
        } catch (const BrowserServerError &error) {
            QCOMPARE(error.kind(), BrowserServerError::Kind::InvalidPort);
        }
    }

    try {
        // A port this bridge already holds throws ListenFailed, and the failure is logged with the
        // error's description.
        other.start(m_server->port());
        QFAIL("a taken port was accepted");
    } catch (const BrowserServerError &error) {
        QCOMPARE(error.kind(), BrowserServerError::Kind::ListenFailed);
        QCOMPARE(m_log->count(Logger::Level::Error, Logger::Category::Browser,
                              u"❌ [BROWSER_SERVER] Server failed to start: "_s + error.description()),
                 1);
    }
    // After a failed start the server is not running.
    QVERIFY(!other.isRunning());

    // A port another program holds on IPv6 loopback only is no port for us:
    // a browser that tries ::1 first would reach that program.
    QTcpServer ipv6Holder;
    // Runs only where IPv6 loopback can be bound. The port is taken on ::1 alone, and the start
    // must still fail.
    if (ipv6Holder.listen(QHostAddress::LocalHostIPv6, 0)) {
        try {
            other.start(ipv6Holder.serverPort());
            QFAIL("a port taken on ::1 was accepted");
        } catch (const BrowserServerError &error) {
            QCOMPARE(error.kind(), BrowserServerError::Kind::ListenFailed);
        }
        QVERIFY(!other.isRunning());
    }
}

void BrowserServerTests::listensOnLoopbackOnly()
{
    const QByteArray port = QByteArray::number(m_server->port());

    // IPv6 loopback answers too where the system has it.
    QTcpServer probe;
    // The probe only checks that IPv6 loopback exists; the bridge is then reached on ::1.
    if (probe.listen(QHostAddress::LocalHostIPv6, 0)) {
        RawClient client(m_server->port(), QHostAddress(QHostAddress::LocalHostIPv6));
        // An OPTIONS request without a body gets 200 even without the pairing secret.
        client.write("OPTIONS /poll HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n");
        QCOMPARE(client.waitForReply().status, 200);
    }

    QList<QHostAddress> outside;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        // Loopback and link-local addresses are left out; any other address must not reach the
        // bridge.
        if (!address.isLoopback() && !address.isLinkLocal())
            outside.append(address);
    }
    if (outside.isEmpty())
        QSKIP("this machine has no address besides loopback");
    for (const QHostAddress &address : std::as_const(outside)) {
        QTcpSocket socket;
        socket.connectToHost(address, m_server->port());
        // Waits until each attempt ends one way or the other, so the check below does not pass
        // just because the attempt is still pending.
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState
                                       || socket.state() == QAbstractSocket::ConnectedState; }));
        QVERIFY2(socket.state() != QAbstractSocket::ConnectedState, qPrintable(address.toString()));
    }
}

QTEST_GUILESS_MAIN(BrowserServerTests)
#include "BrowserServerTests.moc"
