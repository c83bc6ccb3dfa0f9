/*
 * Drives the SSE connection managers against the fake backend of AccountServiceFixture and checks
 * what reaches the wire, what is logged and what is published. Tests cover topic selection and its
 * query string, URL joining, payload trimming and ping dropping, Last-Event-ID and fresh tokens on
 * reconnect, and connect/restart/disconnect ordering. They also cover 401 refresh, back-off after
 * server errors and liveness time-outs. RecordingManager keeps each payload handed to it,
 * StatusRecorder collects statuses from the shared EventBus, and StreamArrivals timestamps stream
 * requests so that delays can be measured. Each test function gets a fresh fixture from init and
 * loses it in cleanup.
 */
#include "AccountServiceFixture.h"

#include "FakeAuthServer.h"
#include "LogCapture.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "API/Backend/SSE/BaseSSEManager.h"
#include "API/Backend/SSE/EventBus.h"
#include "API/Backend/SSE/SSETopicSelection.h"
#include "API/Backend/SSE/UnifiedSSEManager.h"
#include "API/Backend/UnifiedSSEEventRouter.h"
#include "API/Database/SupabaseService.h"
#include "Platform/Supabase/AuthSessionStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stream requests are counted and timed by this exact path; the query is compared separately
// through Request::query, so the chosen topics never affect the match.
const QString streamPath = u"/sse/stream"_s;

// A connection of the tests' own that keeps every payload it is handed.
class RecordingManager : public BaseSSEManager
{
public:
    // The endpoint defaults to the user-topic stream; streamUrl passes other endpoints to check
    // how the base URL and the endpoint are joined.
    RecordingManager(QString baseURL, SupabaseService &account, QString endpoint = u"/sse/stream?topics=user"_s)
        : BaseSSEManager(std::move(baseURL), account)
        , m_endpoint(std::move(endpoint))
    {
    }

    QString connectionName() const override { return u"Test"_s; }
    QString endpoint() const override { return m_endpoint; }

    // Public so tests can poll its size with QTRY_COMPARE; entries are appended in the order the
    // base class hands payloads over.
    QStringList payloads;

protected:
    // Receives only the payloads that survived the base class's filtering: the tests expect
    // nothing here for pings, blank data or invalid UTF-8, and trimmed text otherwise.
    void handleEventPayload(const QString &payload) override { payloads.append(payload); }

private:
    QString m_endpoint;
};

// Every status the connection publishes while this lives.
class StatusRecorder
{
public:
    StatusRecorder()
    {
        // Leftovers queued by an earlier test must not show up here.
        QCoreApplication::processEvents();
        // Using m_context as the receiver ties the connection to this object's lifetime, so the
        // lambda cannot run after the recorder is gone.
        QObject::connect(&EventBus::shared(), &EventBus::connectionStatusChanged, &m_context,
                         [this](ConnectionStatus status) { seen.append(status); });
    }

    QList<ConnectionStatus> seen;

private:
    // Members are destroyed in reverse order, so m_context, and with it the connection, goes
    // before the list the lambda appends to.
    QObject m_context;
};

// When each stream request reached the backend, in ms since this was made.
class StreamArrivals
{
public:
    explicit StreamArrivals(FakeBackend &backend)
    {
        // The clock starts at construction, so create this before connect() for times to count
        // from the start of the connection attempt.
        m_clock.start();
        QObject::connect(&backend, &FakeBackend::requestReceived, &m_context,
                         [this](const FakeBackend::Request &request) {
                             // Only stream requests are timed; token refresh calls served by the
                             // same backend are ignored.
                             if (request.path == streamPath)
                                 times.append(m_clock.elapsed());
                         });
    }

    QList<qint64> times;

private:
    QElapsedTimer m_clock;
    // Same role as in StatusRecorder: the connection ends when this object is destroyed, before
    // m_clock and times.
    QObject m_context;
};

// A token no earlier sign-in of the test can have produced.
QString uniqueToken(const QString &tag)
{
    // A one-hour expiry keeps the token valid for the whole test. The tag, used as jti, makes each
    // token differ from the fixture's and from each other, so an Authorization header shows which
    // sign-in it came from.
    return TestSessions::jwtWithClaims(
        {{u"exp"_s, QDateTime::currentSecsSinceEpoch() + 3600}, {u"jti"_s, tag}});
}

QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

QByteArray taskUpdateEvent(const QString &taskId)
{
    // One complete SSE event on the user topic whose task_update the router turns into
    // SSEEvent::TaskUpdate; the trailing blank line terminates the event.
    return "data: {\"topic\":\"user\",\"event_type\":\"task_update\",\"task_id\":\"" + taskId.toUtf8()
           + "\",\"status\":\"done\"}\n\n";
}

} // namespace

// Qt Test runs each private slot as a test, calls init before and cleanup after each one, and
// feeds every row of a *_data slot to the test of the same name.
class SSEManagerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void topicSelection_data();
    void topicSelection();
    void streamUrl_data();
    void streamUrl();
    void payloadsAreTrimmedAndPingsDropped_data();
    void payloadsAreTrimmedAndPingsDropped();
    void reconnectCarriesLastEventIdAndFreshToken();
    void lifecycleStartsOneClientAtATime();
    void unauthorizedRefreshesThenRetriesWithNewToken_data();
    void unauthorizedRefreshesThenRetriesWithNewToken();
    void refusedRefreshWaitsForNextSignIn();
    void serverErrorsRetryWithGrowingDelay();
    void implausibleChatIdsNeverReachTheStream();
    void silentStreamReconnects();

private:
    SupabaseService &account() { return m_fixture->service(); }
    FakeBackend &backend() { return m_fixture->backend(); }
    QList<FakeBackend::Request> streamRequests() const { return m_fixture->backend().requestsTo(streamPath); }
    // Signs in anew with `token` and lets the service cache it, as a real sign-in does.
    void signInWith(const QString &token);

    // Holds the fake backend, auth server and SupabaseService; it is recreated per test function
    // so that routes, requests and sessions never leak between tests.
    std::unique_ptr<AccountServiceFixture> m_fixture;
};

void SSEManagerTests::init()
{
    m_fixture = std::make_unique<AccountServiceFixture>();
    QVERIFY(m_fixture->start());
}

void SSEManagerTests::cleanup()
{
    m_fixture.reset();
}

void SSEManagerTests::signInWith(const QString &token)
{
    // The session is stored for the backend's project, and the token is then requested through the
    // service, so the service picks it up the way it would after a real sign-in.
    AuthSessionStore::forProject(QUrl(backend().baseUrl())).setSession(TestSessions::sessionWithToken(token));
    // Confirms the service now hands out exactly this token before the caller goes on to provoke a
    // reconnect.
    QCOMPARE(waitForTask(account().getAccessTokenAsync()), std::optional<QString>(token));
}

void SSEManagerTests::topicSelection_data()
{
    // given is what the caller passes, topics is the normalised list with user always added, and
    // query is the string the endpoint will carry.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("topics");
    QTest::addColumn<QString>("query");

    QTest::newRow("default") << QStringList() << QStringList{u"user"_s} << u"?topics=user"_s;
    // The empty string is dropped, chat:b appears once, and the list comes back sorted.
    QTest::newRow("empty dropped, duplicates removed")
        << QStringList{u"chat:b"_s, u""_s, u"user"_s, u"chat:a"_s, u"chat:b"_s}
        << QStringList{u"chat:a"_s, u"chat:b"_s, u"user"_s} << u"?topics=chat:a&topics=chat:b&topics=user"_s;
    // Sorting is plain code-unit order: "Chat:Z" comes before "chat:a" because upper case sorts
    // first, and "user" comes before "user2" as its prefix.
    QTest::newRow("plain text order") << QStringList{u"user2"_s, u"chat:a"_s, u"Chat:Z"_s}
                                      << QStringList{u"Chat:Z"_s, u"chat:a"_s, u"user"_s, u"user2"_s}
                                      << u"?topics=Chat:Z&topics=chat:a&topics=user&topics=user2"_s;
    // Characters that are legal inside a query value, including / ? @ and the sub-delimiters, are
    // passed through unescaped.
    QTest::newRow("query characters kept") << QStringList{u"team:a/b?c@d!$'()*,;-._~"_s}
                                           << QStringList{u"team:a/b?c@d!$'()*,;-._~"_s, u"user"_s}
                                           << u"?topics=team:a/b?c@d!$'()*,;-._~&topics=user"_s;
    // Anything that would end the value or change its meaning is escaped.
    QTest::newRow("separators escaped") << QStringList{u"team:a b&c=d+e#f%"_s}
                                        << QStringList{u"team:a b&c=d+e#f%"_s, u"user"_s}
                                        << u"?topics=team:a%20b%26c%3Dd%2Be%23f%25&topics=user"_s;
    // Non-ASCII text is sent as percent-encoded UTF-8.
    QTest::newRow("UTF-8 escaped") << QStringList{u"team:é"_s} << QStringList{u"team:é"_s, u"user"_s}
                                   << u"?topics=team:%C3%A9&topics=user"_s;
    // A lone high surrogate has no UTF-8 form: the topic still counts in topics() and in equality,
    // but it is left out of the query.
    const QString broken = u"team:"_s + QChar(0xD800);
    QTest::newRow("unencodable skipped") << QStringList{broken} << QStringList{broken, u"user"_s}
                                         << u"?topics=user"_s;

    // A chat id comes from the server or a link: only a plausible one becomes a topic.
    const QString longest(128, u'a');
    QTest::newRow("plausible chat ids") << QStringList{u"chat:AZaz09_-"_s, u"chat:"_s + longest}
                                        << QStringList{u"chat:AZaz09_-"_s, u"chat:"_s + longest, u"user"_s}
                                        << u"?topics=chat:AZaz09_-&topics=chat:"_s + longest + u"&topics=user"_s;
    // Rejected cases: 129 characters, an empty id, a slash, a space with & (which would otherwise
    // add its own topics= pair), non-ASCII, a dot and a lone surrogate. Only chat:ok survives.
    QTest::newRow("implausible chat ids left out")
        << QStringList{u"chat:"_s + longest + u'a', u"chat:"_s, u"chat:a/b"_s, u"chat:a b&topics=chat:x"_s,
                       u"chat:é"_s, u"chat:a.b"_s, u"chat:ok"_s, u"chat:"_s + QChar(0xD800)}
        << QStringList{u"chat:ok"_s, u"user"_s} << u"?topics=chat:ok&topics=user"_s;
}

void SSEManagerTests::topicSelection()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, topics);
    QFETCH(QString, query);

    // Normalising happens in the constructor, so topics() and queryString() read an already
    // sorted, deduplicated list.
    const SSETopicSelection selection(given);
    QCOMPARE(selection.topics(), topics);
    QCOMPARE(selection.queryString(), query);
    // The order topics were gathered in makes no difference.
    QCOMPARE(selection, SSETopicSelection(topics));
    // One extra chat topic must make the selections unequal, so the equality check above is not
    // trivially true.
    QVERIFY(selection != SSETopicSelection(topics + QStringList{u"chat:other"_s}));
}

void SSEManagerTests::streamUrl_data()
{
    // "{backend}" stands for the fake backend's address.
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("url"); // empty: not a usable URL

    // Each row gives the base URL and the endpoint as passed, plus the URL expected in the log.
    QTest::newRow("user only") << u"{backend}"_s << u"/sse/stream?topics=user"_s
                               << u"{backend}/sse/stream?topics=user"_s;
    // Exactly one trailing slash on the base is removed before joining.
    QTest::newRow("one trailing slash removed") << u"{backend}/"_s << u"/sse/stream?topics=chat:42&topics=user"_s
                                                << u"{backend}/sse/stream?topics=chat:42&topics=user"_s;
    // Only one slash is stripped, so "//" leaves a double slash in the path.
    QTest::newRow("only one of two removed") << u"{backend}//"_s << u"/sse/stream"_s << u"{backend}//sse/stream"_s;
    // An endpoint without a leading slash gets one, joined after the base path /api.
    QTest::newRow("slash put before endpoint") << u"{backend}/api"_s << u"sse/stream"_s
                                               << u"{backend}/api/sse/stream"_s;
    // A base without a scheme or host gives no usable URL, so the manager must not send anything.
    QTest::newRow("no host") << u"backend"_s << u"/sse/stream"_s << u""_s;
}

void SSEManagerTests::streamUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, endpoint);
    QFETCH(QString, url);
    // The fake backend's address is only known at run time, so the placeholder is filled in here
    // for both base and expected URL.
    base.replace(u"{backend}"_s, backend().baseUrl());
    url.replace(u"{backend}"_s, backend().baseUrl());

    LogCapture log;
    // Every request receives an open event stream, so a request to a wrong path would still show
    // up in requestCount.
    backend().setFallback(FakeBackend::Reply::eventStream());
    RecordingManager manager(base, account(), endpoint);
    manager.connect();

    // For an invalid URL the manager logs one error and sends nothing, yet still reports itself
    // active; the 200 ms wait gives a stray request time to arrive.
    if (url.isEmpty()) {
        QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Network,
                           u"Test SSE: Invalid URL: "_s + base + endpoint),
                 1);
        QTest::qWait(200);
        QCOMPARE(backend().requestCount(), 0);
        QVERIFY(manager.isActive());
        return;
    }
    // The log line proves how base and endpoint were joined; the recorded request then proves what
    // actually reached the wire.
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Network, u"Test SSE connecting to "_s + url), 1);
    QTRY_COMPARE(backend().requestCount(), 1);
    const FakeBackend::Request request = backend().requests().constFirst();
    QCOMPARE(request.query, QUrl(url).query());
    // A first connection carries the fixture's own token, no-cache and text/event-stream, and no
    // last event id because nothing has been received yet.
    QCOMPARE(request.header("Authorization"), bearer(m_fixture->server().token()));
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
    QCOMPARE(request.header("Accept"), QByteArray("text/event-stream"));
    QVERIFY(!request.headers.contains("last-event-id"));
}

void SSEManagerTests::payloadsAreTrimmedAndPingsDropped_data()
{
    // event is the raw SSE text the stream sends, id is the event id the manager must remember,
    // and payloads is what handleEventPayload must receive.
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("payloads");

    // Spaces and a tab after "data:" are trimmed away.
    QTest::newRow("leading white space") << QByteArray("id: 1\ndata: \t {}\n\n") << u"1"_s << QStringList{u"{}"_s};
    QTest::newRow("padding both ends") << QByteArray("id: 2\ndata:   {\"a\":1}  \n\n") << u"2"_s
                                       << QStringList{u"{\"a\":1}"_s};
    QTest::newRow("named event") << QByteArray("id: 3\nevent: update\ndata: {\"b\":2}\n\n") << u"3"_s
                                 << QStringList{u"{\"b\":2}"_s};
    // Two data lines are joined with a newline as SSE requires, and trimming leaves that inner
    // newline alone.
    QTest::newRow("lines kept inside") << QByteArray("id: 4\ndata: {\ndata: }\n\n") << u"4"_s
                                       << QStringList{u"{\n}"_s};
    // The data lines " ping " and "" join to " ping \n", which trims to "ping" and is dropped.
    QTest::newRow("ping as data") << QByteArray("id: p5\ndata:  ping \ndata:\n\n") << u"p5"_s << QStringList();
    // An event type of PING drops the event even though its data is valid JSON.
    QTest::newRow("ping as type") << QByteArray("id: p6\nevent: PING\ndata: {\"c\":3}\n\n") << u"p6"_s
                                  << QStringList();
    // Data that is only white space trims to empty and is dropped.
    QTest::newRow("blank data") << QByteArray("id: 7\ndata:   \n\n") << u"7"_s << QStringList();
    // Decoding would put replacement characters in the place of the broken bytes.
    QTest::newRow("not UTF-8") << QByteArray("id: 8\ndata: {\"text\":\"caf\xC3(\"}\n\n") << u"8"_s << QStringList();
    // A truncated sequence and an encoded surrogate are dropped as well, rather than delivered
    // with replacement characters.
    QTest::newRow("UTF-8 cut short") << QByteArray("id: 9\ndata: {\"text\":\"caf\xC3\"}\n\n") << u"9"_s
                                     << QStringList();
    QTest::newRow("surrogate in UTF-8") << QByteArray("id: 10\ndata: \"\xED\xA0\x80\"\n\n") << u"10"_s
                                        << QStringList();
    QTest::newRow("valid UTF-8 kept") << QByteArray("id: 11\ndata: caf\xC3\xA9\n\n") << u"11"_s
                                      << QStringList{u"café"_s};
}

void SSEManagerTests::payloadsAreTrimmedAndPingsDropped()
{
    QFETCH(QByteArray, event);
    QFETCH(QString, id);
    QFETCH(QStringList, payloads);

    LogCapture log;
    // The row's event is sent once as soon as the stream opens.
    backend().on("GET", streamPath, FakeBackend::Reply::eventStream({event}));
    RecordingManager manager(backend().baseUrl(), account());
    manager.connect();
    // A dropped event still counts for resuming the stream.
    QTRY_COMPARE(manager.lastEventId(), std::optional<QString>(id));

    // The extra "end" event marks that the row's event has been fully handled, so an empty
    // expectation can be checked without a fixed wait.
    backend().pushChunk("data: end\n\n");
    // The +1 is the end marker; size is awaited first, then the exact contents are compared.
    QTRY_COMPARE(manager.payloads.size(), payloads.size() + 1);
    QCOMPARE(manager.payloads, payloads + QStringList{u"end"_s});
    const QStringList dropped = log.linesContaining(u"not valid UTF-8"_s);
    // Only the "not UTF-8" row checks the log: exactly one line mentions the bad UTF-8, and it is
    // a warning.
    if (QTest::currentDataTag() == QByteArrayView("not UTF-8")) {
        QCOMPARE(dropped.size(), 1);
        QVERIFY2(dropped.first().contains(u"WARN"_s), qPrintable(dropped.first()));
    }
}

// Only plausible chat ids reach the stream's query, whatever the store asks for.
void SSEManagerTests::implausibleChatIdsNeverReachTheStream()
{
    // The sink discards everything, because only the query of the stream request matters here.
    UnifiedSSEEventRouter router([](const SSEEvent &) {});
    backend().on("GET", streamPath, FakeBackend::Reply::eventStream());
    UnifiedSSEManager manager(backend().baseUrl(), router, account());
    // Of these four chat topics only chat:c-1 is plausible; the one containing
    // "&topics=user:other" would otherwise smuggle a topic into the query.
    manager.setTopics(SSETopicSelection({u"chat:c-1"_s, u"chat:c1&topics=user:other"_s, u"chat:"_s + QString(129, u'x'),
                                         u"chat:../admin"_s}));
    manager.connect();
    QTRY_COMPARE(streamRequests().size(), 1);
    // user is always added, even though the selection never named it.
    QCOMPARE(streamRequests().first().query, u"topics=chat:c-1&topics=user"_s);
}

// A server that never answers, or answers and then falls silent, must not end
// live events for good: the manager's stream reconnects after the time-outs.
void SSEManagerTests::silentStreamReconnects()
{
    // The first reply is held back for a minute, far beyond this test's waits, so only the
    // response time-out can end that attempt.
    FakeBackend::Reply noAnswer = FakeBackend::Reply::eventStream({"data: {}\n\n"});
    noAnswer.delayMs = 60'000;
    // Three stream requests in turn: one never answered, one opened but silent (ended by the idle
    // time-out), and one that delivers a payload.
    backend().onSequence("GET", streamPath,
                         {noAnswer, FakeBackend::Reply::eventStream(), FakeBackend::Reply::eventStream({"data: {}\n\n"})});
    const StreamArrivals arrivals(backend());

    RecordingManager manager(backend().baseUrl(), account());
    // The defaults are 30 s to answer and 2 min without data; the test shrinks them to 200 and 300
    // ms so both reconnects fit within the 8 s limit.
    QCOMPARE(manager.livenessTimeouts().responseMs, 30'000);
    QCOMPARE(manager.livenessTimeouts().idleMs, 120'000);
    manager.setLivenessTimeouts({200, 300});
    manager.connect();
    QTRY_COMPARE_WITH_TIMEOUT(manager.payloads.size(), 1, 8000);
    // Exactly three arrivals, one reconnect per time-out.
    QCOMPARE(arrivals.times.size(), 3);
}

void SSEManagerTests::reconnectCarriesLastEventIdAndFreshToken()
{
    // Created before the manager so it also sees the first connecting status.
    StatusRecorder statuses;
    QList<SSEEvent> userEvents;
    UnifiedSSEEventRouter router([&](const SSEEvent &event) { userEvents.append(event); });
    // The event carries id 42, which the manager must send back on reconnect.
    backend().on("GET", streamPath, FakeBackend::Reply::eventStream({"id: 42\n" + taskUpdateEvent(u"t1"_s)}));

    UnifiedSSEManager manager(backend().baseUrl(), router, account());
    manager.connect();
    QTRY_COMPARE(userEvents.size(), 1);
    QCOMPARE(userEvents.at(0).as<SSEEvent::TaskUpdate>()->taskID, u"t1"_s);

    const QString newToken = uniqueToken(u"second"_s);
    // The cached token changes before the stream drops, so the reconnect's Authorization header
    // shows whether the manager asked for a token again.
    signInWith(newToken);
    // The server closes the stream, which starts the reconnect; 5 s leaves room for the back-off
    // delay.
    backend().closeStreams();
    QTRY_COMPARE_WITH_TIMEOUT(streamRequests().size(), 2, 5000);

    const FakeBackend::Request reconnect = streamRequests().at(1);
    QCOMPARE(reconnect.header("Last-Event-ID"), QByteArray("42"));
    QCOMPARE(reconnect.header("Authorization"), bearer(newToken));
    QCOMPARE(reconnect.query, u"topics=user"_s);
    // A dropped stream reports reconnecting rather than connecting, and ends with a second
    // connected.
    const QList<ConnectionStatus> reconnected{ConnectionStatus::connecting, ConnectionStatus::connected,
                                              ConnectionStatus::reconnecting, ConnectionStatus::connected};
    QTRY_COMPARE(statuses.seen, reconnected);

    // disconnect adds exactly one status, disconnected, which the shared bus also keeps as its
    // current value.
    manager.disconnect();
    QTRY_COMPARE(statuses.seen.size(), reconnected.size() + 1);
    QCOMPARE(statuses.seen.last(), ConnectionStatus::disconnected);
    QCOMPARE(EventBus::shared().connectionStatus(), ConnectionStatus::disconnected);
}

void SSEManagerTests::lifecycleStartsOneClientAtATime()
{
    LogCapture log;
    StatusRecorder statuses;
    UnifiedSSEEventRouter router([](const SSEEvent &) {});
    backend().on("GET", streamPath, FakeBackend::Reply::eventStream({"id: 9\ndata: {}\n\n"}));
    UnifiedSSEManager manager(backend().baseUrl(), router, account());

    // Not wanted yet: a restart starts nothing, a disconnect still reports.
    manager.restart();
    // A disconnect while not wanted still publishes disconnected and logs once, and leaves the
    // manager inactive.
    manager.disconnect();
    QTRY_COMPARE(statuses.seen, QList<ConnectionStatus>{ConnectionStatus::disconnected});
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Network, u"Unified SSE disconnected"_s), 1);
    QVERIFY(!manager.isActive());

    // Two connects in a row must start a single client: once the event has arrived and 200 ms more
    // have passed, there is still one request.
    manager.connect();
    manager.connect();
    QTRY_COMPARE(manager.lastEventId(), std::optional<QString>(u"9"_s));
    QTest::qWait(200);
    QCOMPARE(streamRequests().size(), 1);

    // New topics wait for the owner's restart, which keeps the last event id.
    manager.setTopics(SSETopicSelection({u"chat:42"_s}));
    // setTopics updates the endpoint at once but opens nothing; after 100 ms there is still one
    // request.
    QCOMPARE(manager.endpoint(), u"/sse/stream?topics=chat:42&topics=user"_s);
    QTest::qWait(100);
    QCOMPARE(streamRequests().size(), 1);
    manager.restart();
    QTRY_COMPARE(streamRequests().size(), 2);
    const FakeBackend::Request restarted = streamRequests().at(1);
    QCOMPARE(restarted.query, u"topics=chat:42&topics=user"_s);
    // The restarted stream resends the last event id, 9, seen on the first stream.
    QCOMPARE(restarted.header("Last-Event-ID"), QByteArray("9"));

    // After a disconnect, restart does nothing again: no third request, and disconnected stays the
    // last status.
    manager.disconnect();
    manager.restart();
    QTest::qWait(200);
    QCOMPARE(streamRequests().size(), 2);
    QCOMPARE(statuses.seen.last(), ConnectionStatus::disconnected);
}

void SSEManagerTests::unauthorizedRefreshesThenRetriesWithNewToken_data()
{
    QTest::addColumn<int>("refreshDelayMs");
    // minimumGapMs is the smallest acceptable time between the two stream requests. With a quick
    // refresh it is 700 ms, allowing the 1 s back-off to shrink by up to 300 ms of jitter. With a
    // 1.6 s refresh it is the refresh time itself.
    QTest::addColumn<int>("minimumGapMs");

    // The retry keeps the client's first back-off delay (1 s less jitter) ...
    QTest::newRow("quick refresh") << 0 << 700;
    // ... and a retry due before the refresh is over waits for it.
    QTest::newRow("slow refresh") << 1600 << 1600;
}

void SSEManagerTests::unauthorizedRefreshesThenRetriesWithNewToken()
{
    QFETCH(int, refreshDelayMs);
    QFETCH(int, minimumGapMs);

    LogCapture log;
    // The auth server answers refresh calls on the same backend; StreamArrivals ignores them, so
    // only stream requests are timed.
    FakeAuthServer auth(backend());
    const QString refreshedToken = uniqueToken(u"refreshed"_s);
    FakeBackend::Reply refreshed
        = FakeBackend::Reply::json(200, FakeAuthServer::sessionReply(refreshedToken, u"refresh-2"_s, u"user-1"_s));
    // The delay holds the refresh reply back; in the slow row that is longer than the retry's own
    // back-off.
    refreshed.delayMs = refreshDelayMs;
    auth.onRefresh(refreshed);
    // The first stream request is refused with 401, and the second opens and delivers one payload.
    backend().onSequence("GET", streamPath,
                         {FakeBackend::Reply::json(401, "{}"), FakeBackend::Reply::eventStream({"data: {}\n\n"})});
    const StreamArrivals arrivals(backend());

    RecordingManager manager(backend().baseUrl(), account());
    manager.connect();
    QTRY_COMPARE_WITH_TIMEOUT(manager.payloads.size(), 1, 6000);

    // One refresh and one warning in total; the first request used the fixture's token and the
    // retry uses the refreshed one.
    QCOMPARE(auth.refreshes().size(), 1);
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Auth, u"Test SSE: 401, refreshing token"_s), 1);
    const QList<FakeBackend::Request> requests = streamRequests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Authorization"), bearer(m_fixture->server().token()));
    QCOMPARE(requests.at(1).header("Authorization"), bearer(refreshedToken));
    QCOMPARE(arrivals.times.size(), 2);
    const qint64 gap = arrivals.times.at(1) - arrivals.times.at(0);
    QVERIFY2(gap >= minimumGapMs, qPrintable(QString::number(gap)));
}

void SSEManagerTests::refusedRefreshWaitsForNextSignIn()
{
    LogCapture log;
    FakeAuthServer auth(backend()); // refuses every refresh token
    backend().onSequence("GET", streamPath,
                         {FakeBackend::Reply::json(401, "{}"), FakeBackend::Reply::eventStream({"data: {}\n\n"})});
    RecordingManager manager(backend().baseUrl(), account());
    manager.connect();

    // The wait message names a 2 s retry; it is expected once after the refused refresh.
    const QString waiting = u"Test SSE: No token, retrying in 2s"_s;
    QTRY_COMPARE(log.count(Logger::Level::Warning, Logger::Category::Network, waiting), 1);
    QCOMPARE(auth.refreshes().size(), 1);
    // A refused refresh leaves the service signed out, so no token is available until the next
    // sign-in.
    QVERIFY(!account().isAuthenticated());
    // A restart halfway through the wait must not start a second, staggered round of retries.
    QTest::qWait(1000);
    // restart logs the wait again straight away, yet no stream request follows within the next 500
    // ms.
    manager.restart();
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Network, waiting), 2);
    QTest::qWait(500);
    QCOMPARE(streamRequests().size(), 1);

    const QString token = uniqueToken(u"signed-in-again"_s);
    // A new sign-in caches a token, and the pending retry connects with it.
    signInWith(token);
    QTRY_COMPARE_WITH_TIMEOUT(manager.payloads.size(), 1, 4000);
    QCOMPARE(streamRequests().at(1).header("Authorization"), bearer(token));
    // Waiting longer than another 2 s period shows that the restart left no second retry round
    // running.
    QTest::qWait(2200);
    QCOMPARE(streamRequests().size(), 2);
}

void SSEManagerTests::serverErrorsRetryWithGrowingDelay()
{
    LogCapture log;
    // The auth server is set up here only to count refreshes; a 500 must not trigger one.
    FakeAuthServer auth(backend());
    backend().onSequence("GET", streamPath,
                         {FakeBackend::Reply::json(500, "{}"), FakeBackend::Reply::json(500, "{}"),
                          FakeBackend::Reply::eventStream({"data: {}\n\n"})});
    const StreamArrivals arrivals(backend());

    RecordingManager manager(backend().baseUrl(), account());
    manager.connect();
    QTRY_COMPARE_WITH_TIMEOUT(manager.payloads.size(), 1, 8000);

    QCOMPARE(arrivals.times.size(), 3);
    const qint64 firstGap = arrivals.times.at(1) - arrivals.times.at(0);
    const qint64 secondGap = arrivals.times.at(2) - arrivals.times.at(1);
    // The first gap is at least 1 s less jitter; the second is at least 1.4 s and longer than the
    // first, so the delay grows.
    QVERIFY2(firstGap >= 700, qPrintable(QString::number(firstGap)));
    QVERIFY2(secondGap >= 1400 && secondGap > firstGap, qPrintable(QString::number(secondGap)));
    // Each 500 is logged once as an error, two in all.
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Network,
                       u"❌ Test SSE error: Event stream answered with HTTP status 500"_s),
             2);
    QCOMPARE(auth.refreshes().size(), 0);
}

// Provides main with a QCoreApplication, which is enough for the timers and networking; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(SSEManagerTests)
#include "SSEManagerTests.moc"
