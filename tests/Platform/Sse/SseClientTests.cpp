/*
 * Tests SseClient against a FakeBackend that init starts fresh for each test and cleanup drops, so
 * each test's routes and streams begin empty. openStream builds a text/event-stream reply whose
 * chunks are sent with the connection kept open, and configurationFor points a client at it with
 * reconnect delays from 100 ms, capped at 400 ms, without jitter. The tests cover parsing of
 * events and comments, the headers sent, reconnects carrying Last-Event-ID with headers rebuilt by
 * headerTransform, back-off after refused or failed responses, a Shutdown answer, response and
 * idle time-outs, size limits on lines, events and ids, and redirects that must stay on the
 * origin.
 */
#include "FakeBackend.h"

#include "Platform/Sse/SseClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// Lets both types go into QTest data columns and QVariant.
Q_DECLARE_METATYPE(FakeBackend::Reply)
Q_DECLARE_METATYPE(SseError::Kind)

namespace {

const QString streamPath = QStringLiteral("/sse/stream");

FakeBackend::Reply openStream(QList<QByteArray> chunks = {})
{
    FakeBackend::Reply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.chunks = std::move(chunks);
    // The connection stays open after the chunks, so pushChunk can add more and closeStreams ends
    // it.
    reply.keepStreamOpen = true;
    return reply;
}

SseClient::Configuration configurationFor(const FakeBackend &backend)
{
    SseClient::Configuration configuration;
    configuration.url = QUrl(backend.baseUrl() + streamPath);
    // Short, exact delays keep the tests quick and the timing checks sharp.
    configuration.reconnect.initialDelayMs = 100;
    configuration.reconnect.maxDelayMs = 400;
    // No jitter, so each delay is exact: 100, then 200, then 400 ms, as backsOffOnRefusalThenOpens
    // measures.
    configuration.reconnect.jitter = 0;
    return configuration;
}

} // namespace

class SseClientTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void receivesEventsAndCommentsUntilStopped();
    void reconnectsWithLastEventIdAndFreshHeaders();
    void backsOffOnRefusalThenOpens();
    void shutdownAnswerStopsWithoutError();
    void idleTimeoutFailsTheConnection();
    void oversizedLineOrEventReconnects_data();
    void oversizedLineOrEventReconnects();
    void silentServerReconnects_data();
    void silentServerReconnects();
    void commentPingsKeepTheStreamOpen();
    void oversizedEventIdIsIgnored_data();
    void oversizedEventIdIsIgnored();
    void redirectsStayOnTheOrigin_data();
    void redirectsStayOnTheOrigin();

private:
    std::unique_ptr<FakeBackend> m_backend;
};

void SseClientTests::init()
{
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
}

void SseClientTests::cleanup()
{
    m_backend.reset();
}

void SseClientTests::receivesEventsAndCommentsUntilStopped()
{
    // A comment line, then one full event; the blank line ends each.
    m_backend->on("GET", streamPath, openStream({": hi\n\n", "id: 7\nevent: update\ndata: {\"a\":1}\n\n"}));
    SseClient::Configuration configuration = configurationFor(*m_backend);
    configuration.headers = {{"X-Client", "kestrin"}};
    SseClient client(configuration);
    QSignalSpy opened(&client, &SseClient::opened);
    QSignalSpy messages(&client, &SseClient::message);
    QSignalSpy comments(&client, &SseClient::comment);

    client.start();
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(comments.size(), 1);
    // The comment's text comes without the colon and the space after it.
    QCOMPARE(comments.at(0).at(0).toByteArray(), QByteArray("hi"));
    const auto first = messages.at(0).at(0).value<SseEvent>();
    QCOMPARE(first.type, QByteArray("update"));
    QCOMPARE(first.data, QByteArray("{\"a\":1}"));
    QCOMPARE(first.lastEventId, QByteArray("7"));

    const FakeBackend::Request request = m_backend->requestsTo(streamPath).constFirst();
    QCOMPARE(request.header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
    QCOMPARE(request.header("X-Client"), QByteArray("kestrin"));
    // The first connection has no id to send yet.
    QVERIFY(!request.headers.contains("last-event-id"));

    m_backend->pushChunk("data: more\n\n");
    QTRY_COMPARE(messages.size(), 2);
    // text() gives the data as a QString.
    QCOMPARE(messages.at(1).at(0).value<SseEvent>().text(), QString("more"));

    // After stop nothing is reported and no reconnect follows.
    QSignalSpy closed(&client, &SseClient::closed);
    client.stop();
    // Data and a close after stop: none of it may show as a message, a closed signal or a new
    // request within 250 ms.
    m_backend->pushChunk("data: late\n\n");
    m_backend->closeStreams();
    QTest::qWait(250);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(closed.size(), 0);
    QCOMPARE(m_backend->requestsTo(streamPath).size(), 1);
}

void SseClientTests::reconnectsWithLastEventIdAndFreshHeaders()
{
    // onSequence serves the replies in turn: the first stream sends id 42, the second stays open
    // and empty.
    m_backend->onSequence("GET", streamPath, {openStream({"id: 42\ndata: a\n\n"}), openStream()});
    SseClient::Configuration configuration = configurationFor(*m_backend);
    configuration.headers = {{"Authorization", "Bearer stale"}};
    // Counts the transform's calls; shared so the copies of the lambda held by the configuration
    // and the client all see one counter.
    auto tokens = std::make_shared<int>(0);
    // Runs before each connection, replacing the stale token: token-1 on the first request,
    // token-2 on the reconnect.
    configuration.headerTransform = [tokens](SseClient::Headers headers) -> QCoro::Task<SseClient::Headers> {
        for (auto &[name, value] : headers) {
            if (name == "Authorization")
                value = "Bearer token-" + QByteArray::number(++*tokens);
        }
        co_return headers;
    };
    SseClient client(configuration);
    QSignalSpy opened(&client, &SseClient::opened);
    QSignalSpy closed(&client, &SseClient::closed);
    QSignalSpy messages(&client, &SseClient::message);
    QSignalSpy errors(&client, &SseClient::error);

    client.start();
    QTRY_COMPARE(messages.size(), 1);
    // A close from the server makes the client emit closed and connect again.
    m_backend->closeStreams();
    QTRY_COMPARE(closed.size(), 1);
    QTRY_COMPARE(opened.size(), 2);

    const QList<FakeBackend::Request> requests = m_backend->requestsTo(streamPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer token-2"));
    // The reconnect sends back the id 42 read on the first stream.
    QCOMPARE(requests.at(1).header("Last-Event-ID"), QByteArray("42"));
    QCOMPARE(client.lastEventId(), QString("42"));
    // A server closing the stream is not reported as an error.
    QCOMPARE(errors.size(), 0);
}

// A refused token must not cause a tight retry loop: the delays grow as for any failure.
void SseClientTests::backsOffOnRefusalThenOpens()
{
    // Two 401s and a 500 before the stream opens: three failures, so three waits.
    m_backend->onSequence("GET", streamPath,
                          {FakeBackend::Reply::json(401, "{}"), FakeBackend::Reply::json(401, "{}"),
                           FakeBackend::Reply::json(500, "{}"), openStream({"data: ok\n\n"})});
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    // Stamps each request's arrival on the real clock.
    connect(m_backend.get(), &FakeBackend::requestReceived, this, [&] { arrivals.append(clock.elapsed()); });

    SseClient::Configuration configuration = configurationFor(*m_backend);
    QList<int> handled;
    // Records each failure's HTTP status and lets the client go on retrying.
    configuration.connectionErrorHandler = [&](const SseError &error) {
        handled.append(error.httpStatus());
        return SseClient::ErrorAction::Proceed;
    };
    SseClient client(configuration);
    QSignalSpy errors(&client, &SseClient::error);
    QSignalSpy messages(&client, &SseClient::message);

    client.start();
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 5000);
    QCOMPARE(handled, (QList<int>{401, 401, 500}));
    QCOMPARE(errors.size(), 3);
    QCOMPARE(errors.at(0).at(0).value<SseError>().kind(), SseError::Kind::UnsuccessfulResponse);

    QCOMPARE(arrivals.size(), 4);
    // Gaps of at least 100, 200 and 400 ms: the delay doubles from initialDelayMs up to
    // maxDelayMs, and the 401s are delayed like the 500.
    QVERIFY2(arrivals.at(1) - arrivals.at(0) >= 100, qPrintable(QString::number(arrivals.at(1) - arrivals.at(0))));
    QVERIFY2(arrivals.at(2) - arrivals.at(1) >= 200, qPrintable(QString::number(arrivals.at(2) - arrivals.at(1))));
    QVERIFY2(arrivals.at(3) - arrivals.at(2) >= 400, qPrintable(QString::number(arrivals.at(3) - arrivals.at(2))));
}

void SseClientTests::shutdownAnswerStopsWithoutError()
{
    // Every request gets 401.
    m_backend->on("GET", streamPath, FakeBackend::Reply::json(401, "{}"));
    SseClient::Configuration configuration = configurationFor(*m_backend);
    int handled = 0;
    // Shutdown from the handler stops the client: no error signal is emitted and no retry follows
    // within 250 ms.
    configuration.connectionErrorHandler = [&](const SseError &) {
        ++handled;
        return SseClient::ErrorAction::Shutdown;
    };
    SseClient client(configuration);
    QSignalSpy errors(&client, &SseClient::error);

    client.start();
    QTRY_COMPARE(handled, 1);
    QVERIFY(!client.isRunning());
    QTest::qWait(250);
    QCOMPARE(errors.size(), 0);
    QCOMPARE(m_backend->requestsTo(streamPath).size(), 1);
}

void SseClientTests::idleTimeoutFailsTheConnection()
{
    m_backend->on("GET", streamPath, openStream({"data: a\n\n"}));
    SseClient::Configuration configuration = configurationFor(*m_backend);
    // The event arrives at once, then nothing; after 150 ms of silence the connection fails.
    configuration.idleTimeoutMs = 150;
    SseClient client(configuration);
    QSignalSpy closed(&client, &SseClient::closed);
    QSignalSpy errors(&client, &SseClient::error);

    client.start();
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<SseError>().kind(), SseError::Kind::IdleTimeout);
    QCOMPARE(closed.size(), 1);
    // The idle failure is followed by a reconnect, as for any other failure.
    QTRY_COMPARE(m_backend->requestsTo(streamPath).size(), 2);
}

// A line or event over the limit is never held in full: the connection is
// dropped and opened again, and the next stream is read as usual.
void SseClientTests::oversizedLineOrEventReconnects_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");

    // Nine 1 MiB chunks make just over 9 MiB, past the 8 MiB default checked below; the line is
    // never ended by a newline.
    const QByteArray megabyte(1024 * 1024, 'x');
    QList<QByteArray> endlessLine{"data: "};
    for (int i = 0; i < 9; ++i)
        endlessLine.append(megabyte);
    QTest::newRow("one line without end") << endlessLine;

    QList<QByteArray> manyLines;
    // Nine ended data lines with no blank line between, so together they form one event of over 9
    // MiB.
    for (int i = 0; i < 9; ++i)
        manyLines.append("data: " + megabyte + '\n');
    QTest::newRow("one event of many lines") << manyLines;

    QList<QByteArray> longComment{": "};
    for (int i = 0; i < 9; ++i)
        longComment.append(megabyte);
    QTest::newRow("one comment without end") << longComment;
}

void SseClientTests::oversizedLineOrEventReconnects()
{
    QFETCH(QList<QByteArray>, chunks);
    m_backend->onSequence("GET", streamPath, {openStream(chunks), openStream({"data: ok\n\n"})});
    SseClient::Configuration configuration = configurationFor(*m_backend);
    // The default is 8 MiB, 8,388,608 bytes.
    QCOMPARE(configuration.maxEventBytes, qsizetype(8 * 1024 * 1024));
    SseClient client(configuration);
    QSignalSpy errors(&client, &SseClient::error);
    QSignalSpy messages(&client, &SseClient::message);

    client.start();
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
    QCOMPARE(messages.at(0).at(0).value<SseEvent>().data, QByteArray("ok"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<SseError>().kind(), SseError::Kind::EventTooLarge);
    QCOMPARE(m_backend->requestsTo(streamPath).size(), 2);
}

void SseClientTests::silentServerReconnects_data()
{
    QTest::addColumn<FakeBackend::Reply>("silent");
    QTest::addColumn<SseError::Kind>("kind");

    FakeBackend::Reply noAnswer = openStream({"data: late\n\n"});
    // Headers are held back 60 s, far past the 200 ms response time-out set below.
    noAnswer.delayMs = 60'000;
    QTest::newRow("no response headers") << noAnswer << SseError::Kind::ResponseTimeout;
    QTest::newRow("headers, then nothing") << openStream() << SseError::Kind::IdleTimeout;
    QTest::newRow("an event, then nothing") << openStream({"data: first\n\n"}) << SseError::Kind::IdleTimeout;
}

void SseClientTests::silentServerReconnects()
{
    QFETCH(FakeBackend::Reply, silent);
    QFETCH(SseError::Kind, kind);
    m_backend->onSequence("GET", streamPath, {silent, openStream({"data: ok\n\n"})});
    SseClient::Configuration configuration = configurationFor(*m_backend);
    // Both defaults, 30 s and 120 s, are checked before being shortened for the test.
    QCOMPARE(configuration.responseTimeoutMs, 30'000);
    QCOMPARE(configuration.idleTimeoutMs, 120'000);
    configuration.responseTimeoutMs = 200;
    configuration.idleTimeoutMs = 300;
    SseClient client(configuration);
    QSignalSpy errors(&client, &SseClient::error);
    QSignalSpy messages(&client, &SseClient::message);

    client.start();
    // Waits for a last message of "ok", since in the third row the silent stream also delivers one
    // message first.
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty() && messages.constLast().at(0).value<SseEvent>().data == "ok", 5000);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<SseError>().kind(), kind);
    QCOMPARE(m_backend->requestsTo(streamPath).size(), 2);
}

// Any byte is a sign of life, the server's comment pings included.
void SseClientTests::commentPingsKeepTheStreamOpen()
{
    // Twelve pings 100 ms apart: each gap is under the 300 ms idle limit, while the stream lasts
    // about 1.2 s, four times that limit.
    FakeBackend::Reply pinging = openStream(QList<QByteArray>(12, ": ping\n\n"));
    pinging.chunkIntervalMs = 100;
    m_backend->on("GET", streamPath, pinging);
    SseClient::Configuration configuration = configurationFor(*m_backend);
    configuration.responseTimeoutMs = 300;
    configuration.idleTimeoutMs = 300;
    SseClient client(configuration);
    QSignalSpy errors(&client, &SseClient::error);
    QSignalSpy comments(&client, &SseClient::comment);

    client.start();
    QTRY_COMPARE_WITH_TIMEOUT(comments.size(), 12, 5000);
    QCOMPARE(errors.size(), 0);
    QCOMPARE(m_backend->requestsTo(streamPath).size(), 1);
    // The pings stop: now the silence counts.
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 3000);
    QCOMPARE(errors.at(0).at(0).value<SseError>().kind(), SseError::Kind::IdleTimeout);
}

// Every reconnect sends the last id back as a header; a huge one would be refused on each.
void SseClientTests::oversizedEventIdIsIgnored_data()
{
    QTest::addColumn<int>("idLength");
    QTest::addColumn<bool>("kept");

    // 1,024 bytes is the longest id kept; at 1,025 the id is dropped and the previous id 7 stays.
    QTest::newRow("1 KB") << 1024 << true;
    QTest::newRow("1 KB and one byte") << 1025 << false;
    QTest::newRow("1 MB") << 1024 * 1024 << false;
}

void SseClientTests::oversizedEventIdIsIgnored()
{
    QFETCH(int, idLength);
    QFETCH(bool, kept);
    const QByteArray longId(idLength, 'i');
    m_backend->onSequence("GET", streamPath,
                          {openStream({"id: 7\ndata: a\n\n", "id: " + longId + "\ndata: b\n\n"}), openStream()});
    SseClient client(configurationFor(*m_backend));
    QSignalSpy messages(&client, &SseClient::message);
    QSignalSpy opened(&client, &SseClient::opened);

    client.start();
    QTRY_COMPARE(messages.size(), 2);
    const QByteArray expectedId = kept ? longId : QByteArray("7");
    // The second event reports the newest id that was kept: the long one if accepted, otherwise 7.
    QCOMPARE(messages.at(1).at(0).value<SseEvent>().lastEventId, expectedId);
    m_backend->closeStreams();
    QTRY_COMPARE(opened.size(), 2);
    // The reconnect sends that same id, never the dropped one.
    QCOMPARE(m_backend->requestsTo(streamPath).at(1).header("Last-Event-ID"), expectedId);
}

// The stream request carries the account's token; a redirect must not take it to another host.
void SseClientTests::redirectsStayOnTheOrigin_data()
{
    QTest::addColumn<bool>("toOtherOrigin");

    QTest::newRow("another origin") << true;
    QTest::newRow("same origin") << false;
}

void SseClientTests::redirectsStayOnTheOrigin()
{
    QFETCH(bool, toOtherOrigin);
    // A second backend on its own port is another origin; its fallback answers any path, so any
    // request reaching it would be counted.
    FakeBackend other;
    QVERIFY(other.start());
    other.setFallback(openStream({"data: elsewhere\n\n"}));
    const QString moved = QStringLiteral("/sse/moved");
    m_backend->on("GET", moved, openStream({"data: here\n\n"}));
    const QString target = (toOtherOrigin ? other.baseUrl() : m_backend->baseUrl()) + moved;
    // 307 keeps the method; the target is /sse/moved on one backend or the other.
    m_backend->on("GET", streamPath, FakeBackend::Reply::redirect(307, target.toUtf8()));

    SseClient::Configuration configuration = configurationFor(*m_backend);
    configuration.headers = {{"Authorization", "Bearer secret"}};
    SseClient client(configuration);
    QSignalSpy errors(&client, &SseClient::error);
    QSignalSpy messages(&client, &SseClient::message);

    client.start();
    if (toOtherOrigin) {
        // Going to another origin fails as one error; 200 ms later the other backend has still
        // received nothing.
        QTRY_COMPARE(errors.size(), 1);
        QTest::qWait(200);
        QCOMPARE(other.requestCount(), 0);
        QCOMPARE(messages.size(), 0);
        QVERIFY(m_backend->requestsTo(moved).isEmpty());
    } else {
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).value<SseEvent>().data, QByteArray("here"));
        // On the same origin the Authorization header goes along with the redirected request.
        QCOMPARE(m_backend->requestsTo(moved).constFirst().header("Authorization"), QByteArray("Bearer secret"));
        QCOMPARE(errors.size(), 0);
    }
}

QTEST_GUILESS_MAIN(SseClientTests)
#include "SseClientTests.moc"
