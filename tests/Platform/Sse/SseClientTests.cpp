#include "FakeBackend.h"

#include "Platform/Sse/SseClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString streamPath = QStringLiteral("/sse/stream");

FakeBackend::Reply openStream(QList<QByteArray> chunks = {})
{
    FakeBackend::Reply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.chunks = std::move(chunks);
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
    QCOMPARE(comments.at(0).at(0).toByteArray(), QByteArray("hi"));
    const auto first = messages.at(0).at(0).value<SseEvent>();
    QCOMPARE(first.type, QByteArray("update"));
    QCOMPARE(first.data, QByteArray("{\"a\":1}"));
    QCOMPARE(first.lastEventId, QByteArray("7"));

    const FakeBackend::Request request = m_backend->requestsTo(streamPath).constFirst();
    QCOMPARE(request.header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
    QCOMPARE(request.header("X-Client"), QByteArray("kestrin"));
    QVERIFY(!request.headers.contains("last-event-id"));

    m_backend->pushChunk("data: more\n\n");
    QTRY_COMPARE(messages.size(), 2);
    QCOMPARE(messages.at(1).at(0).value<SseEvent>().text(), QString("more"));

    // After stop nothing is reported and no reconnect follows.
    QSignalSpy closed(&client, &SseClient::closed);
    client.stop();
    m_backend->pushChunk("data: late\n\n");
    m_backend->closeStreams();
    QTest::qWait(250);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(closed.size(), 0);
    QCOMPARE(m_backend->requestsTo(streamPath).size(), 1);
}

void SseClientTests::reconnectsWithLastEventIdAndFreshHeaders()
{
    m_backend->onSequence("GET", streamPath, {openStream({"id: 42\ndata: a\n\n"}), openStream()});
    SseClient::Configuration configuration = configurationFor(*m_backend);
    configuration.headers = {{"Authorization", "Bearer stale"}};
    auto tokens = std::make_shared<int>(0);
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
    m_backend->closeStreams();
    QTRY_COMPARE(closed.size(), 1);
    QTRY_COMPARE(opened.size(), 2);

    const QList<FakeBackend::Request> requests = m_backend->requestsTo(streamPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer token-2"));
    QCOMPARE(requests.at(1).header("Last-Event-ID"), QByteArray("42"));
    QCOMPARE(client.lastEventId(), QString("42"));
    QCOMPARE(errors.size(), 0);
}

// A refused token must not cause a tight retry loop: the delays grow as for any failure.
void SseClientTests::backsOffOnRefusalThenOpens()
{
    m_backend->onSequence("GET", streamPath,
                          {FakeBackend::Reply::json(401, "{}"), FakeBackend::Reply::json(401, "{}"),
                           FakeBackend::Reply::json(500, "{}"), openStream({"data: ok\n\n"})});
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    connect(m_backend.get(), &FakeBackend::requestReceived, this, [&] { arrivals.append(clock.elapsed()); });

    SseClient::Configuration configuration = configurationFor(*m_backend);
    QList<int> handled;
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
    QVERIFY2(arrivals.at(1) - arrivals.at(0) >= 100, qPrintable(QString::number(arrivals.at(1) - arrivals.at(0))));
    QVERIFY2(arrivals.at(2) - arrivals.at(1) >= 200, qPrintable(QString::number(arrivals.at(2) - arrivals.at(1))));
    QVERIFY2(arrivals.at(3) - arrivals.at(2) >= 400, qPrintable(QString::number(arrivals.at(3) - arrivals.at(2))));
}

void SseClientTests::shutdownAnswerStopsWithoutError()
{
    m_backend->on("GET", streamPath, FakeBackend::Reply::json(401, "{}"));
    SseClient::Configuration configuration = configurationFor(*m_backend);
    int handled = 0;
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
    configuration.idleTimeoutMs = 150;
    SseClient client(configuration);
    QSignalSpy closed(&client, &SseClient::closed);
    QSignalSpy errors(&client, &SseClient::error);

    client.start();
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<SseError>().kind(), SseError::Kind::IdleTimeout);
    QCOMPARE(closed.size(), 1);
    QTRY_COMPARE(m_backend->requestsTo(streamPath).size(), 2);
}

QTEST_GUILESS_MAIN(SseClientTests)
#include "SseClientTests.moc"
