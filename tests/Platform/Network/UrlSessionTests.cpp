/*
 * Checks UrlSession against a local FakeBackend. Replies over maxResponseBytes fail with
 * DataLengthExceedsMaximum and log one warning that leaves out the query, while a reply exactly at
 * the limit arrives whole. The whole-transfer time-out is the smaller of the session's and the
 * request's, a request still waiting when its thread ends resumes as Cancelled, and redirect loops
 * or redirects to file and data URLs fail. keepOutcome lets a test start a send in the background
 * and later read the stored value or exception, while the test advances ManualTimers or ends the
 * thread itself.
 */
#include "Platform/Network/UrlSession.h"

#include "Platform/Network/TransportError.h"

#include "FakeBackend.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "WaitForTask.h"

#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Outcome = TaskOutcome<HttpResponse>;

// Runs `task` and keeps its outcome once it ends, while the test drives the clock.
QCoro::Task<> keepOutcome(QCoro::Task<HttpResponse> task, std::shared_ptr<std::optional<Outcome>> into)
{
    Outcome outcome;
    try {
        // co_await rethrows the send's exception, so a failed request lands in the catch with its
        // exception kept, instead of escaping the coroutine.
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // Written only once the task has ended, so a test that sees has_value() knows the request is
    // over; the coroutine holds its own copy of the shared_ptr, so the slot outlives the caller's
    // scope.
    into->emplace(std::move(outcome));
}

// Gives 0 for a success or for an error of another type, otherwise the TransportError's code as an
// int, the form the QCOMPAREs below use.
int errorCode(const Outcome &outcome)
{
    const TransportError *error = outcome.errorAs<TransportError>();
    return error ? int(error->code()) : 0;
}

// A PNG-typed reply of 16 KiB that the backend is told to send as an endless body; the default -1
// leaves the length unannounced, and a positive value announces a length.
FakeBackend::Reply endless(qint64 announcedLength = -1)
{
    FakeBackend::Reply reply;
    reply.headers = {{"Content-Type", "image/png"}};
    reply.body = QByteArray(16 * 1024, 'x');
    reply.endlessBody = true;
    reply.announcedLength = announcedLength;
    return reply;
}

} // namespace

class UrlSessionTests : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_backend;

    HttpRequest get(const QString &path) const
    {
        HttpRequest request;
        request.url = QUrl(m_backend.baseUrl() + path);
        return request;
    }

private Q_SLOTS:
    // The backend starts once for the whole run; init clears only its request log, so requestsTo
    // counts just the current test's requests.
    void initTestCase() { QVERIFY(m_backend.start()); }

    void init() { m_backend.clearRequests(); }

    void replyOverItsLimitIsDropped_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");

        QTest::newRow("endless chunked body") << endless();
        // qint64(8) << 30 is 8 GiB announced; widening to qint64 before the shift keeps the value
        // from overflowing int.
        QTest::newRow("endless body under a huge length") << endless(qint64(8) << 30);
        // 65,537 bytes, exactly one over the 65,536-byte limit set in the test.
        QTest::newRow("whole body one byte over") << FakeBackend::Reply::text(200, QByteArray(64 * 1024 + 1, 'y'));
    }

    void replyOverItsLimitIsDropped()
    {
        QFETCH(FakeBackend::Reply, reply);
        m_backend.on("GET", u"/over"_s, reply);
        LogCapture capture;
        // The query value is what the log check below searches for, so the warning has to leave it
        // out.
        HttpRequest request = get(u"/over?signature=s3cret"_s);
        request.maxResponseBytes = 64 * 1024;

        const Outcome outcome = settleTask(UrlSession().send(request));
        QCOMPARE(errorCode(outcome), int(TransportError::DataLengthExceedsMaximum));
        // One warning, naming the host and nothing of the address beyond it.
        QCOMPARE(capture.messages(Logger::Level::Warning, Logger::Category::Network),
                 QStringList{u"Dropped the reply from 127.0.0.1: its body is over the limit of 65536 bytes"_s});
        // Checked against every captured line, not only the warning.
        QVERIFY(!capture.lines().join(u'\n').contains(u"s3cret"_s));
        // The client hung up: an endless reply costs nothing more.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.endlessRepliesOpen(), 0, 30'000);
    }

    void replyAtItsLimitArrivesWhole()
    {
        const QByteArray body(64 * 1024, 'z');
        m_backend.on("GET", u"/at-limit"_s, FakeBackend::Reply::text(200, body));
        HttpRequest request = get(u"/at-limit"_s);
        // A limit equal to the body's 65,536 bytes is still accepted, so the limit is inclusive.
        request.maxResponseBytes = body.size();

        const HttpResponse response = waitForTask(UrlSession().send(request));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, body);
    }

    void wholeTransferEndsAtTheShorterTimeOut_data()
    {
        QTest::addColumn<int>("sessionMs");
        QTest::addColumn<std::optional<int>>("requestMs");
        QTest::addColumn<int>("expectedMs");

        // The smaller value wins: min(60,000, 5,000) is 5,000, min(3,000, 5,000) is 3,000, and
        // without a request value the session's 4,000 stands.
        QTest::newRow("the request's") << 60'000 << std::optional<int>(5'000) << 5'000;
        QTest::newRow("the session's") << 3'000 << std::optional<int>(5'000) << 3'000;
        QTest::newRow("the session's alone") << 4'000 << std::optional<int>() << 4'000;
    }

    // A host that sends a little now and then never trips the idle time-out,
    // however long it goes on; the whole-transfer time-out ends it.
    void wholeTransferEndsAtTheShorterTimeOut()
    {
        QFETCH(int, sessionMs);
        QFETCH(std::optional<int>, requestMs);
        QFETCH(int, expectedMs);
        // Three events 20 ms apart on the real clock, so data keeps coming while the fake clock is
        // moved.
        FakeBackend::Reply drip = FakeBackend::Reply::eventStream({"a", "b", "c"});
        drip.chunkIntervalMs = 20;
        m_backend.on("GET", u"/drip"_s, drip);
        ManualTimers clock;
        const UrlSession::Configuration configuration{60'000, sessionMs};
        HttpRequest request = get(u"/drip"_s);
        request.transferTimeoutMs = requestMs;

        auto outcome = std::make_shared<std::optional<Outcome>>();
        // The session takes its timers from ManualTimers, so the time-out fires only when
        // clock.advance reaches it, never from real time passing.
        QCoro::Task<> running = keepOutcome(UrlSession(configuration, clock.factory()).send(request), outcome);
        QTRY_COMPARE(m_backend.requestsTo(u"/drip"_s).size(), 1);
        // Real time lets the first chunks arrive, so the session is mid-transfer when the clock
        // moves.
        QTest::qWait(100);
        // One millisecond short, for example 4,999 ms in the 5,000 ms row; the request must still
        // be running.
        clock.advance(std::chrono::milliseconds(expectedMs - 1));
        QTest::qWait(20);
        QVERIFY(!outcome->has_value());

        // The last millisecond reaches exactly the expected time-out.
        clock.advance(1ms);
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(errorCode(**outcome), int(TransportError::TimedOut));
        // Ends the drip stream the backend still holds open.
        m_backend.closeStreams();
    }

    // A reply that would never come still ends its request when the thread
    // that sent it ends (as the main thread's do when the program quits):
    // the waiting request resumes as cancelled, so its frame, reply and
    // timers are freed instead of waiting for good.
    void requestWaitingWhenItsThreadEndsEndsCancelled()
    {
        FakeBackend::Reply never = FakeBackend::Reply::json(200, "{}");
        never.held = true;
        m_backend.on("GET", u"/held"_s, never);
        const HttpRequest request = get(u"/held"_s);

        QThread worker;
        worker.start();
        auto *context = new QObject;
        // With context on the worker, invokeMethod runs the lambda on that thread, so the send and
        // its timers belong to it.
        context->moveToThread(&worker);
        auto outcome = std::make_shared<std::optional<Outcome>>();
        QMetaObject::invokeMethod(context, [request, outcome] { keepOutcome(UrlSession().send(request), outcome); });
        // The request reaching the backend shows the send is now suspended, waiting for the held
        // reply.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(u"/held"_s).size(), 1, 30'000);
        QVERIFY(!outcome->has_value());

        worker.quit();
        // The thread is joined here; the outcome must already be set, with no event processing on
        // the main thread in between.
        QVERIFY(worker.wait(30'000));
        // Deleted only after the worker has finished, as it lives on that thread.
        delete context;
        QVERIFY(outcome->has_value());
        QCOMPARE(errorCode(**outcome), int(TransportError::Cancelled));
        // Lets the backend finish the reply it kept held.
        m_backend.releaseHeldReplies();
    }

    void redirectsThatLeadNowhereFail_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("expectedCode");

        // /loop redirects to itself, so the chain never ends and the redirect count runs out.
        QTest::newRow("loop") << QByteArray("/loop") << int(TransportError::HTTPTooManyRedirects);
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << int(TransportError::UnsupportedURL);
        QTest::newRow("data") << QByteArray("data:image/png;base64,AAAA") << int(TransportError::UnsupportedURL);
    }

    void redirectsThatLeadNowhereFail()
    {
        QFETCH(QByteArray, location);
        QFETCH(int, expectedCode);
        // One route serves every row; only the Location differs, and in the loop row it points
        // back at the route.
        m_backend.on("GET", u"/loop"_s, FakeBackend::Reply::redirect(302, location));

        const Outcome outcome = settleTask(UrlSession().send(get(u"/loop"_s)));
        QCOMPARE(errorCode(outcome), expectedCode);
    }
};

QTEST_MAIN(UrlSessionTests)
#include "UrlSessionTests.moc"
