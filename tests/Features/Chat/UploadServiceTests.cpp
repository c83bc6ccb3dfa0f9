/*
 * Tests UploadService against a local test backend. Each test registers a canned reply for POST
 * /storage/documents, uploads a file written into a temporary directory, and records every
 * progress and completion report in a Reports collector. The server starts once for the whole
 * class. Each test signs in again and clears the recorded requests, so request bodies and counts
 * belong to that test alone. Some tests call the session callbacks (didSendBodyData,
 * didReceiveData, didCompleteWithError) directly to check that reports go to the right task, that
 * a task completes once and that tracking ends when it does.
 */
#include "Features/Chat/UploadService.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Platform/Network/TransportError.h"

#include "BackendTestServer.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// What one upload task reported.
struct Reports
{
    // Progress reports as (sent, expected) pairs, in the order they arrived.
    QList<std::pair<qint64, qint64>> progress;
    // Every completion delivered; the tests expect exactly one per task.
    QList<BackendResult<QByteArray>> completions;

    // The handlers capture this, so a Reports must outlive every task it serves. In
    // destroyingTheServiceCallsOffItsTasks it is declared outside the service's scope for that
    // reason.
    UploadService::ProgressHandler onProgress()
    {
        return [this](qint64 sent, qint64 expected) { progress.append({sent, expected}); };
    }
    UploadService::CompletionHandler onCompletion()
    {
        return [this](const BackendResult<QByteArray> &result) { completions.append(result); };
    }
};

const QString folder = u"chat_attachments"_s;

} // namespace

class UploadServiceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // If the server cannot start, this QVERIFY fails initTestCase, and QtTest then runs none of
    // the tests.
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        // Signing in before each test gives every upload a fresh session.
        m_server.signIn();
        // Clears the recorded requests so requestsTo and requestCount see only this test's
        // traffic; unreadableFileFailsWithoutSending relies on a count of zero.
        m_backend.clearRequests();
    }

    // The body goes out in steps; each step is reported against the whole.
    void reportsProgressUpToTheWholeBody()
    {
        // 3 MiB (3,145,728 bytes) is large enough for the upload to report progress several times,
        // and the test needs at least two reports.
        const QByteArray body(3 * 1024 * 1024, 'u');
        m_backend.on("POST", u"/storage/documents"_s, FakeBackend::Reply::json(200, R"({"document_id":"d1"})"));
        UploadService service;
        Reports reports;
        const auto task = service.startUpload(TestFiles::writeFileIn(m_files, u"big.png"_s, body), folder,
                                              reports.onProgress(), reports.onCompletion());
        QVERIFY(service.isTracking(task));
        // Waits up to 10 s for the single completion.
        QTRY_COMPARE_WITH_TIMEOUT(reports.completions.size(), 1, 10000);

        // The whole form went out: the file within it.
        const QByteArray form = m_backend.requestsTo(u"/storage/documents"_s).first().body;
        QVERIFY(form.contains(body));
        // Reported on the way, not only at the end.
        QVERIFY(reports.progress.size() >= 2);
        // A first report below the full size shows that progress came during the send and not only
        // at the end.
        QVERIFY(reports.progress.first().first < form.size());
        qint64 previous = 0;
        for (const auto &[sent, expected] : std::as_const(reports.progress)) {
            QCOMPARE(expected, form.size());
            QVERIFY(sent >= previous);
            previous = sent;
        }
        // The last report must be exactly (whole form, whole form).
        QCOMPARE(reports.progress.last(), std::make_pair(qint64(form.size()), qint64(form.size())));
        QVERIFY(reports.completions.first().isSuccess());
        QCOMPARE(reports.completions.first().value(), QByteArray(R"({"document_id":"d1"})"));
        // A task stops being tracked once its completion has been delivered.
        QVERIFY(!service.isTracking(task));
    }

    // The reply's bytes are the outcome, whatever the status says.
    void deliversTheReplyBytes_data()
    {
        // The status varies but every row expects success: even the 500 row must deliver its body
        // "disk full" as the value.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("reply with a body") << 200 << QByteArray(R"({"success":true})");
        QTest::newRow("empty body") << 200 << QByteArray();
        QTest::newRow("no content") << 204 << QByteArray();
        QTest::newRow("server error keeps its body") << 500 << QByteArray("disk full");
    }
    void deliversTheReplyBytes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        m_backend.on("POST", u"/storage/documents"_s, FakeBackend::Reply::text(status, reply));
        UploadService service;
        Reports reports;
        const auto task = service.startUpload(TestFiles::writeFileIn(m_files, u"a.png"_s, "file bytes"), folder,
                                              reports.onProgress(), reports.onCompletion());
        QTRY_COMPARE_WITH_TIMEOUT(reports.completions.size(), 1, 10000);
        const BackendResult<QByteArray> &result = reports.completions.first();
        // On failure, the error's description is printed with the test failure.
        QVERIFY2(result.isSuccess(), qPrintable(result.errorDescription()));
        QCOMPARE(result.value(), reply);
        QVERIFY(!service.isTracking(task));
        // Nothing is reported twice.
        QTest::qWait(50);
        QCOMPARE(reports.completions.size(), 1);
    }

    // A task called off ends with the service's own error, once, soon, and
    // never inside the cancel() call.
    void cancelGivesUploadCancelled_data()
    {
        QTest::addColumn<bool>("afterRequestArrived");
        QTest::newRow("while the server holds the reply") << true;
        QTest::newRow("right after it started") << false;
    }
    void cancelGivesUploadCancelled()
    {
        QFETCH(bool, afterRequestArrived);
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"late":true})");
        // The 20 s delay is far past the 5 s limit below, so any completion within the limit can
        // only come from cancel.
        slow.delayMs = 20'000;
        m_backend.on("POST", u"/storage/documents"_s, slow);
        UploadService service;
        Reports reports;
        QSignalSpy arrived(&m_backend, &FakeBackend::requestReceived);
        QElapsedTimer clock;
        clock.start();
        const auto task = service.startUpload(TestFiles::writeFileIn(m_files, u"c.png"_s, QByteArray(4096, 'c')),
                                              folder, reports.onProgress(), reports.onCompletion());
        // The true row waits for requestReceived so that cancel hits a request the server is
        // already holding. The false row cancels straight after startUpload.
        if (afterRequestArrived)
            QVERIFY(arrived.wait(5000));
        service.cancel(task);
        // No completion may be delivered synchronously inside cancel().
        QCOMPARE(reports.completions.size(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(reports.completions.size(), 1, 5000);
        // The elapsed time proves the completion came from the cancel, well before the 20 s reply.
        QVERIFY(clock.elapsed() < 5000);
        const BackendResult<QByteArray> &result = reports.completions.first();
        QVERIFY(!result.isSuccess());
        const DomainError *error = result.errorAs<DomainError>();
        QVERIFY(error);
        // Cancellation is reported as a DomainError with domain "UploadService", code -1 and the
        // text "Upload cancelled", not as a transport error.
        QCOMPARE(error->domain(), u"UploadService"_s);
        QCOMPARE(error->code(), -1);
        QCOMPARE(error->description(), u"Upload cancelled"_s);
        QVERIFY(!service.isTracking(task));

        // A second end for the same task finds nothing to call.
        service.didCompleteWithError(task, nullptr);
        QTest::qWait(20);
        QCOMPARE(reports.completions.size(), 1);
    }

    // Any other failure reaches the caller as it came.
    void otherErrorsPassUnchanged()
    {
        FakeBackend::Reply dropped = FakeBackend::Reply::json(200, R"({"document_id":"d1"})");
        // closeMidReply drops the connection partway through the reply, which produces a transport
        // failure rather than a cancel.
        dropped.closeMidReply = true;
        m_backend.on("POST", u"/storage/documents"_s, dropped);

        UploadService service;
        Reports reports;
        service.startUpload(TestFiles::writeFileIn(m_files, u"x.png"_s, "x"), folder, reports.onProgress(),
                            reports.onCompletion());
        QTRY_COMPARE_WITH_TIMEOUT(reports.completions.size(), 1, 10000);
        const TransportError *error = reports.completions.first().errorAs<TransportError>();
        QVERIFY2(error, qPrintable(reports.completions.first().errorDescription()));
        // The failure arrives as a TransportError that is not Cancelled, and it is not also
        // reported as a DomainError.
        QVERIFY(error->code() != TransportError::Cancelled);
        QVERIFY(!reports.completions.first().errorAs<DomainError>());
    }

    // A file that cannot be read fails before anything is sent.
    void unreadableFileFailsWithoutSending()
    {
        UploadService service;
        Reports reports;
        // The path lies in the temporary directory but is never written, so the file does not
        // exist.
        service.startUpload(QUrl::fromLocalFile(m_files.filePath(u"missing.png"_s)), folder, reports.onProgress(),
                            reports.onCompletion());
        QTRY_COMPARE_WITH_TIMEOUT(reports.completions.size(), 1, 10000);
        const DomainError *error = reports.completions.first().errorAs<DomainError>();
        QVERIFY(error);
        // This is a different domain from the cancel error. No request reaches the backend, since
        // init cleared the count to zero.
        QCOMPARE(error->domain(), u"DocumentUpload"_s);
        QCOMPARE(m_backend.requestCount(), 0);
    }

    // A session's reports for tasks it does not know change nothing, and the
    // buffered bytes of a task are its outcome.
    void reportsGoToTheirOwnTask()
    {
        UploadService service;
        // Task id 99 was never started by this service, so all three calls must leave nothing
        // tracked.
        service.didSendBodyData(99, 1, 2);
        service.didReceiveData(99, "orphan");
        service.didCompleteWithError(99, nullptr);
        QVERIFY(!service.isTracking(99));

        FakeBackend::Reply held = FakeBackend::Reply::json(200, "{}");
        // The held reply keeps the real requests for a and b from completing while the test
        // injects its own reports.
        held.delayMs = 20'000;
        m_backend.on("POST", u"/storage/documents"_s, held);
        Reports first;
        Reports second;
        const auto a = service.startUpload(TestFiles::writeFileIn(m_files, u"a.png"_s, "a"), folder, first.onProgress(),
                                           first.onCompletion());
        const auto b = service.startUpload(TestFiles::writeFileIn(m_files, u"b.png"_s, "b"), folder,
                                           second.onProgress(), second.onCompletion());
        QVERIFY(a != b);
        // Received bytes are buffered per task. Completing a with a null error delivers them
        // joined, "part one, part two", as a success.
        service.didReceiveData(a, "part one, ");
        service.didReceiveData(a, "part two");
        service.didSendBodyData(b, 5, 10);
        service.didCompleteWithError(a, nullptr);
        QTRY_COMPARE(first.completions.size(), 1);
        QCOMPARE(first.completions.first().value(), QByteArray("part one, part two"));
        // b's own transfer may report its real progress too, after the
        // report made for it here; nothing of a's reaches it.
        QVERIFY(!second.progress.isEmpty());
        // The injected (5, 10) report for b must be the first one b sees.
        QCOMPARE(second.progress.first(), (std::pair<qint64, qint64>{5, 10}));
        QVERIFY(second.completions.isEmpty());
        // Cancelling b gives it its one completion, so no task is left waiting on the held reply.
        service.cancel(b);
        QTRY_COMPARE(second.completions.size(), 1);
    }

    // Tasks still running when the service goes are called off quietly.
    void destroyingTheServiceCallsOffItsTasks()
    {
        FakeBackend::Reply held = FakeBackend::Reply::json(200, "{}");
        held.delayMs = 20'000;
        m_backend.on("POST", u"/storage/documents"_s, held);
        Reports reports;
        QSignalSpy arrived(&m_backend, &FakeBackend::requestReceived);
        {
            // The service dies while the server still holds the request.
            UploadService service;
            service.startUpload(TestFiles::writeFileIn(m_files, u"d.png"_s, "bytes"), folder, reports.onProgress(),
                                reports.onCompletion());
            QVERIFY(arrived.wait(5000));
        }
        // After 100 ms no completion has arrived: destruction calls tasks off without reporting,
        // unlike cancel(), which reports "Upload cancelled".
        QTest::qWait(100);
        QVERIFY(reports.completions.isEmpty());
    }

private:
    // The core reads its base URL once per process, so the server starts before the first upload.
    BackendTestServer m_server;
    // Declared after m_server, so the reference binds to a server that has already been
    // constructed.
    FakeBackend &m_backend = m_server.backend();
    // Every uploaded file is written here; the directory and its files go away with the test
    // object.
    QTemporaryDir m_files;
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(UploadServiceTests)
#include "UploadServiceTests.moc"
