/*
 * Drives the recording upload route against a local fake backend and checks both what goes out and
 * how each reply is judged. initTestCase starts the fake server and points BACKEND_BASE_URL at it.
 * init clears the recorded requests, answers the upload path with an empty 200 JSON reply, and
 * signs the settable account in as user-a with token-1, so every test starts from a signed-in
 * account that matches the recording. The upload helper writes bytes to a file and wraps a
 * RecordingUpload around it, and policy binds the route's upload policy to that account. Tests
 * await the route's task, then inspect the returned reply and the requests the server saw.
 */
#include "FakeBackend.h"
#include "ScopedEnv.h"
#include "SettableTokenProvider.h"
#include "WaitForTask.h"

#include "API/Backend/RecordingRoutes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers the outcome kind with Qt's meta-type system so a QTest data column and QFETCH can
// carry it.
Q_DECLARE_METATYPE(RecordingUploadOutcome::Kind)

class RecordingRoutesTests : public QObject
{
    Q_OBJECT

private:
    // Fake server the route talks to; init resets its request log and its upload reply before each
    // test.
    FakeBackend m_backend;
    // Holds the BACKEND_BASE_URL setting made in initTestCase; as a member it lasts across every
    // test of the run.
    ScopedEnv m_baseUrl;
    // Account the policy signs in with; tests change its token and userId to exercise the account
    // checks, and init sets both back.
    SettableTokenProvider m_account;
    // Temporary directory for the single chunk file that each upload call rewrites.
    QTemporaryDir m_files;

    // Binds the route's own upload policy to m_account, so the token and user id the route checks
    // are whatever the current test set there.
    RequestPolicy policy() { return RecordingRoutes::uploadPolicy().signedIn(&m_account); }

    // Writes content to chunk.mp4, truncating whatever an earlier call left, and returns a
    // recording of it made for user-a. A failed or short write stops the whole run with qFatal,
    // because no test can go on without the file.
    RecordingUpload upload(const QByteArray &content)
    {
        const QString path = m_files.filePath(u"chunk.mp4"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        RecordingUpload recording;
        recording.filePath = path;
        recording.contentType = u"video/mp4"_s;
        // The 890 milliseconds let sendsThePartsInOrder check that the form field carries whole
        // seconds only; the end time falls 30 seconds after the start.
        recording.startTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
        recording.endTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 37), Qt::UTC);
        recording.recordingType = u"screen"_s;
        recording.recordingMode = u"continuous"_s;
        recording.userId = u"user-a"_s;
        return recording;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        QVERIFY(m_files.isValid());
        m_baseUrl.set("BACKEND_BASE_URL", m_backend.baseUrl().toUtf8());
    }

    void init()
    {
        m_backend.clearRequests();
        m_backend.on("POST", u"/storage/recordings/upload"_s, FakeBackend::Reply::json(200, "{}"));
        m_account.token = u"token-1"_s;
        m_account.userId = u"user-a"_s;
    }

    // Runs the body check twice, once without a transcript part and once with one.
    void sendsThePartsInOrder_data()
    {
        QTest::addColumn<bool>("withTranscript");
        QTest::newRow("recording alone") << false;
        QTest::newRow("with a transcript") << true;
    }

    // Compares the whole multipart body byte for byte. It holds the file part, an optional
    // transcript part, and then four text fields, each part opened by --boundary and the body
    // closed by --boundary--.
    void sendsThePartsInOrder()
    {
        QFETCH(bool, withTranscript);
        // The content holds a NUL byte, a CRLF and a fake boundary marker, so any text handling or
        // splitting of the file's bytes would alter the body compared below.
        const QByteArray content("\x00\x01video\r\n--bytes"_ba);
        RecordingUpload recording = upload(content);
        recording.fileName = u"chunk_0.mp4"_s;
        if (withTranscript)
            recording.transcript = RecordingUpload::Transcript{u"transcript_diarized.txt"_s, "Hello"_ba};

        const auto reply = waitForTask(RecordingRoutes::uploadRecording(recording, policy()));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.outcome.kind(), RecordingUploadOutcome::Kind::uploaded);

        const QList<FakeBackend::Request> sent = m_backend.requests();
        // A single request shows the upload went out exactly once.
        QCOMPARE(sent.size(), 1);
        const FakeBackend::Request &request = sent.first();
        QCOMPARE(request.method, "POST"_ba);
        QCOMPARE(request.header("Authorization"), "Bearer token-1"_ba);
        // The boundary must have the layout of an upper-case hex UUID; it is captured so the
        // expected body can be built with it.
        const QRegularExpressionMatch boundary =
            QRegularExpression(u"^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"_s)
                .match(QString::fromLatin1(request.header("Content-Type")));
        QVERIFY2(boundary.hasMatch(), request.header("Content-Type").constData());
        const QByteArray b = boundary.captured(1).toLatin1();

        // The file part comes first and is named by the recording's fileName and contentType, not
        // by the on-disk name chunk.mp4.
        QByteArray expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"audio_file\"; filename=\"chunk_0.mp4\"\r\n"
                              "Content-Type: video/mp4\r\n\r\n" + content + "\r\n";
        // A transcript part, when present, sits between the file and the text fields and is typed
        // text/plain.
        if (withTranscript)
            expected += "--" + b + "\r\nContent-Disposition: form-data; name=\"transcript_file\"; "
                        "filename=\"transcript_diarized.txt\"\r\nContent-Type: text/plain\r\n\r\nHello\r\n";
        // Times go out in UTC with whole seconds, so 05:06:07.890 becomes 05:06:07Z.
        expected += "--" + b + "\r\nContent-Disposition: form-data; name=\"start_time\"\r\n\r\n2026-03-04T05:06:07Z\r\n"
                    "--" + b + "\r\nContent-Disposition: form-data; name=\"end_time\"\r\n\r\n2026-03-04T05:06:37Z\r\n"
                    "--" + b + "\r\nContent-Disposition: form-data; name=\"recording_type\"\r\n\r\nscreen\r\n"
                    "--" + b + "\r\nContent-Disposition: form-data; name=\"recording_mode\"\r\n\r\ncontinuous\r\n"
                    "--" + b + "--\r\n";
        QCOMPARE(request.body, expected);
    }

    // Every reply is judged here once: the outcome, the text a refusal's
    // log line names, and a kept reply read for its ids.
    void theStoreJudgesEveryReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<RecordingUploadOutcome::Kind>("outcome");
        QTest::addColumn<std::optional<QString>>("replyText");
        QTest::addColumn<std::optional<QString>>("recordingId");
        using Kind = RecordingUploadOutcome::Kind;
        const std::optional<QString> none;
        QTest::newRow("kept") << 200 << R"({"success":true,"recording_id":"r-1"})"_ba << Kind::uploaded << none
                              << std::optional<QString>(u"r-1"_s);
        // A 200 whose body is not JSON still counts as uploaded, but no record or recording id
        // comes out of it.
        QTest::newRow("kept, a body that is no record") << 200 << "nope"_ba << Kind::uploaded << none << none;
        // A 201 is judged alreadyStored whatever its body holds.
        QTest::newRow("already there") << 201 << "nope"_ba << Kind::alreadyStored << none << none;
        // Refusals that will be sent again keep their body as reply text for the log line.
        QTest::newRow("session refused") << 401 << "expired"_ba << Kind::waitsForRenewedSession
                                         << std::optional<QString>(u"expired"_s) << none;
        QTest::newRow("busy") << 503 << "later"_ba << Kind::retryLater << std::optional<QString>(u"later"_s) << none;
        // A final refusal keeps no reply text.
        QTest::newRow("refused for good") << 400 << "\xff\xfe"_ba << Kind::final << none << none;
    }

    void theStoreJudgesEveryReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(RecordingUploadOutcome::Kind, outcome);
        QFETCH(std::optional<QString>, replyText);
        QFETCH(std::optional<QString>, recordingId);
        // Replaces init's upload reply with this row's status and body.
        m_backend.on("POST", u"/storage/recordings/upload"_s, FakeBackend::Reply::text(status, body));
        const auto reply = waitForTask(RecordingRoutes::uploadRecording(upload("x"), policy()));
        QCOMPARE(reply.outcome.kind(), outcome);
        QCOMPARE(reply.status, status);
        // None of these replies is a transport failure.
        QVERIFY(reply.failure.isEmpty());
        QCOMPARE(reply.replyText, replyText);
        // The recording id is read only when a stored record was decoded.
        QCOMPARE(reply.stored ? reply.stored->recordingId : std::nullopt, recordingId);
        // A decoding failure must be reported exactly when the outcome counts as stored but no
        // record came out. In the "kept, a body that is no record" row, stored is empty and
        // isStored is true, so the left side is false and decodingFailure must be non-empty.
        QCOMPARE(reply.stored.has_value() || !reply.outcome.isStored(), reply.decodingFailure.isEmpty());
    }

    // What keeps an upload from going out on this side is told apart from the store's answer.
    void nothingSentIsToldApart()
    {
        // Points the recording at a file that was never written, so reading it fails before
        // anything is sent.
        RecordingUpload missing = upload("x");
        missing.filePath = m_files.filePath(u"gone.mp4"_s);
        using NotSent = RecordingStoreReply<RecordingUploadResponse>::NotSent;
        QCOMPARE(waitForTask(RecordingRoutes::uploadRecording(missing, policy())).notSent, NotSent::localFailure);

        // A second ScopedEnv gives BACKEND_BASE_URL a value that cannot be parsed as a URL.
        ScopedEnv noURL;
        noURL.set("BACKEND_BASE_URL", "http://[broken");
        QCOMPARE(waitForTask(RecordingRoutes::uploadRecording(upload("x"), policy())).notSent, NotSent::noURL);
        // Neither failure reached the fake server.
        QVERIFY(m_backend.requests().isEmpty());
    }

    // A recording goes under the account it was recorded for, or not at all.
    void nothingLeavesButUnderItsOwnAccount_data()
    {
        QTest::addColumn<std::optional<QString>>("signedIn");
        QTest::addColumn<QString>("recordedFor");
        QTest::newRow("signed out") << std::optional<QString>() << u"user-a"_s;
        QTest::newRow("another account signed in") << std::optional<QString>(u"user-b"_s) << u"user-a"_s;
        QTest::newRow("recorded for no account") << std::optional<QString>(u"user-a"_s) << QString();
    }

    // In each row the account does not match the recording, so the route returns waitsForSignIn
    // with status 0, meaning no HTTP reply, and sends nothing.
    void nothingLeavesButUnderItsOwnAccount()
    {
        QFETCH(std::optional<QString>, signedIn);
        QFETCH(QString, recordedFor);
        // Signed out means having no token as well as no user id.
        if (!signedIn)
            m_account.token.reset();
        m_account.userId = signedIn;
        RecordingUpload recording = upload("x");
        // An empty recordedFor marks a recording made for no account, which even a signed-in
        // user-a does not match.
        recording.userId = recordedFor;
        const auto reply = waitForTask(RecordingRoutes::uploadRecording(recording, policy()));
        QCOMPARE(reply.outcome.kind(), RecordingUploadOutcome::Kind::waitsForSignIn);
        QCOMPARE(reply.status, 0);
        QVERIFY(m_backend.requests().isEmpty());
    }
};

QTEST_MAIN(RecordingRoutesTests)
#include "RecordingRoutesTests.moc"
