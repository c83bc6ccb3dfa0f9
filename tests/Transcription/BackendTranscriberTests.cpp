/*
 * Drives BackendTranscriber end to end over real sockets. Each test starts a fresh
 * FakeSpeechService, points TRANSCRIPTION_SOCKET_URL at it, and lets the shared BackendTestServer
 * answer the token request the transcriber makes before opening a socket. Tests then script the
 * service with sendBegin, sendTurn, sendError, sendTermination or a close. They check what reached
 * the socket and what the client's two text actions received, which Heard records in order. Time
 * here is wall-clock time, so quickTimings shortens the delays, and the checks poll with QTRY or
 * pause with qWait and leave margins.
 */
#include "Transcription/BackendTranscriber.h"

#include "BackendTestServer.h"
#include "FakeSpeechService.h"
#include "LogCapture.h"
#include "ScopedEnv.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Makes a 16 kHz mono block of identical samples. The tests' byte counts assume 2 bytes per sample
// on the wire, so 4096 samples count as 8192 bytes and 4000 samples fill one 8000-byte frame.
AudioBlock floatBuffer(int samples, float value = 0.25f)
{
    return AudioBlock(QList<float>(samples, value), 16000, 1);
}

// Builds the backend's token answer as compact JSON. expires_at is written as a UTC ISO time with
// milliseconds, expiresInSeconds from now, so the token stays valid for the whole test.
QByteArray tokenReply(const QString &token, qint64 expiresInSeconds = 600)
{
    const QString expiresAt =
        QDateTime::currentDateTimeUtc().addSecs(expiresInSeconds).toString(Qt::ISODateWithMs);
    return QJsonDocument(QJsonObject{{QStringLiteral("token"), token},
                                     {QStringLiteral("expires_at"), expiresAt},
                                     {QStringLiteral("expires_in"), expiresInSeconds}})
        .toJson(QJsonDocument::Compact);
}

// Returns the sizes of the binary frames the service received on this connection, in arrival
// order, so framing can be compared as one list.
QList<qsizetype> frameSizes(const FakeSpeechService::Connection &connection)
{
    QList<qsizetype> sizes;
    for (const QByteArray &frame : connection.binaryFrames)
        sizes.append(frame.size());
    return sizes;
}

// What the client's two actions saw, in order: "I:<text>" and "F:<text>".
struct Heard
{
    QStringList events;
    // The lambdas capture this, so a Heard must outlive every call the transcriber makes to them.
    // Each test declares it after the transcriber or keeps it in the same scope for that reason.
    Transcriber::TextAction final()
    {
        return [this](const QString &text) { events.append(QStringLiteral("F:") + text); };
    }
    Transcriber::TextAction interim()
    {
        return [this](const QString &text) { events.append(QStringLiteral("I:") + text); };
    }
    // Keeps only the final deliveries, still prefixed with "F:", in the order they arrived.
    QStringList finals() const { return events.filter(QRegularExpression(QStringLiteral("^F:"))); }
};

// Shortens the retry and reconnect delays so a test can see a backoff within a few seconds. The
// backoff starts at 400 ms and is capped at 1600 ms.
TranscriberTimings quickTimings()
{
    TranscriberTimings timings;
    timings.tokenRetryDelayMs = 300;
    timings.reconnectInitialDelayMs = 400;
    timings.reconnectMaxDelayMs = 1'600;
    timings.socketOpenTimeoutMs = 2'000;
    // This fake service never answers "Terminate".
    timings.terminationAnswerWaitMs = 300;
    return timings;
}

} // namespace

// The transcriber against a real socket server and a real backend.
class BackendTranscriberTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void opensTheSocketWithTheBackendsToken();
    void audioWaitsForBeginThenGoesOutInFrames();
    void turnSequences_data();
    void turnSequences();
    void terminationDeliversTheTurnInProgress();
    void stopKeepsTheLastWordsAndClosesGoingAway();
    void aSessionThatRanReconnectsAtOnce();
    void attemptsThatNeverBeganBackOff();
    void serviceErrorReconnects();
    void failedTokenRequestIsRetried();
    void nothingSpokenOrSecretReachesTheLog();
    void buffersAfterStopAreDropped();

private:
    void startAndConnect(BackendTranscriber &transcriber, Heard &heard, bool feed = false);

    // Started once in initTestCase and shared by every test; init clears its recorded requests and
    // resets the token route.
    BackendTestServer m_server;
    // Recreated in init for each test, so connectionCount and handshakeAttempts start from zero.
    std::unique_ptr<FakeSpeechService> m_speech;
    // Holds TRANSCRIPTION_SOCKET_URL for one test. cleanup resets it after the service, so the
    // variable never names a port that is already closed while the service is still running.
    std::unique_ptr<ScopedEnv> m_env;
};

void BackendTranscriberTests::initTestCase()
{
    QVERIFY(m_server.start());
}

void BackendTranscriberTests::init()
{
    m_speech = std::make_unique<FakeSpeechService>();
    QVERIFY(m_speech->start());
    // The URL must be set before any transcriber is built in the test, because the transcriber
    // reads it to find the fake service.
    m_env = std::make_unique<ScopedEnv>("TRANSCRIPTION_SOCKET_URL", m_speech->socketUrl().toUtf8());
    m_server.backend().clearRequests();
    // Default answer for every test; failedTokenRequestIsRetried and similar tests replace it with
    // their own sequence.
    m_server.backend().on("POST", QStringLiteral("/transcribe/token"),
                          FakeBackend::Reply::json(200, tokenReply(QStringLiteral("speech-token-1"))));
}

void BackendTranscriberTests::cleanup()
{
    m_speech.reset();
    m_env.reset();
}

void BackendTranscriberTests::startAndConnect(BackendTranscriber &transcriber, Heard &heard, bool feed)
{
    // Passes false for the third argument and the caller's choice for the last one, then waits up
    // to 5 s for the token request and the socket handshake to complete.
    transcriber.startStreaming(heard.final(), heard.interim(), false, feed);
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 1, 5'000);
}

void BackendTranscriberTests::opensTheSocketWithTheBackendsToken()
{
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    startAndConnect(transcriber, heard);

    const QList<FakeBackend::Request> tokenRequests = m_server.backend().requestsTo(QStringLiteral("/transcribe/token"));
    QCOMPARE(tokenRequests.size(), 1);
    QCOMPARE(tokenRequests.first().method, QByteArray("POST"));
    // The transcriber asks for a 600-second token, and the request to the backend carries no
    // Authorization header.
    QCOMPARE(tokenRequests.first().jsonBody(), (QJsonObject{{QStringLiteral("expires_in"), 600}}));
    QVERIFY(tokenRequests.first().header("Authorization").isEmpty());

    const FakeSpeechService::Connection &connection = m_speech->connection();
    QCOMPARE(QUrlQuery(connection.url).queryItemValue(QStringLiteral("token")), QStringLiteral("speech-token-1"));
    // Six query parameters in all, one of them the token.
    QCOMPARE(QUrlQuery(connection.url).queryItems().size(), 6);
    // The token is also sent on the socket as a raw Authorization header value, with no scheme
    // prefix.
    QCOMPARE(connection.header("Authorization"), QByteArray("speech-token-1"));
}

void BackendTranscriberTests::audioWaitsForBeginThenGoesOutInFrames()
{
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    startAndConnect(transcriber, heard);
    for (int i = 0; i < 3; ++i)
        transcriber.sendAudioBuffer(floatBuffer(4096)); // 24576 bytes held
    // Gives the transcriber time to send something before Begin, so an empty frame list shows that
    // it really waited.
    QTest::qWait(200);
    QVERIFY(m_speech->connection().binaryFrames.isEmpty());

    m_speech->sendBegin();
    // 24576 held bytes become three 8000-byte frames (24000 bytes), which leaves 576 bytes.
    QTRY_COMPARE(frameSizes(m_speech->connection()), (QList<qsizetype>{8000, 8000, 8000}));
    // 576 bytes wait; the next 4096 samples make one full frame, 768 held.
    transcriber.sendAudioBuffer(floatBuffer(4096));
    QTRY_COMPARE(frameSizes(m_speech->connection()), (QList<qsizetype>{8000, 8000, 8000, 8000}));
    // 416 samples add 832 bytes to the 768 held. The test expects those 1600 bytes to go out as
    // one short frame rather than wait for a full 8000.
    transcriber.sendAudioBuffer(floatBuffer(800 - 384)); // 768 + 832 = 1600: the rest goes
    QTRY_COMPARE(frameSizes(m_speech->connection()), (QList<qsizetype>{8000, 8000, 8000, 8000, 1600}));
    const QByteArray first = m_speech->connection().binaryFrames.first();
    // 0.25 × 32767 = 8191.75, truncated to 8191 (0x1FFF); the low byte comes first.
    QCOMPARE(quint8(first.at(0)), quint8(8191 & 0xff)); // 0.25 → 8191, little-endian
    QCOMPARE(quint8(first.at(1)), quint8(8191 >> 8));
}

void BackendTranscriberTests::turnSequences_data()
{
    // Each step: "<order>|<text>|<end>" sends a Turn, "wait <ms>" pauses.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    // The end-of-turn message first produces an empty interim, which clears the partial text, and
    // the final follows after the 500 ms pause.
    QTest::newRow("interims, then the final after the wait")
        << QStringList{u"0|hel|0"_s, u"0|hello|0"_s, u"0|Hello.|1"_s, u"wait 500"_s}
        << QStringList{u"I:hel"_s, u"I:hello"_s, u"I:"_s, u"F:Hello."_s};
    // Two ends of the same turn order close together: the later, formatted text replaces the
    // first, and only one final is delivered.
    QTest::newRow("the formatted text within the wait wins")
        << QStringList{u"3|hello world|1"_s, u"3|Hello world.|1"_s, u"wait 500"_s}
        << QStringList{u"I:"_s, u"F:Hello world."_s};
    // With 500 ms between them, the same turn order ends twice and each end gives its own final.
    QTest::newRow("two ends far apart give two finals")
        << QStringList{u"3|hello world|1"_s, u"wait 500"_s, u"3|Hello world.|1"_s, u"wait 500"_s}
        << QStringList{u"I:"_s, u"F:hello world"_s, u"I:"_s, u"F:Hello world."_s};
    // Turn 6 arriving while turn 5 is unfinished ends turn 5 with its last interim text, before
    // the new turn's interim.
    QTest::newRow("a new turn finalises the unfinished one")
        << QStringList{u"5|so we|0"_s, u"6|next|0"_s, u"wait 300"_s}
        << QStringList{u"I:so we"_s, u"I:"_s, u"F:so we"_s, u"I:next"_s};
    // Empty text never reaches the client, whether the turn ended or not.
    QTest::newRow("an ended turn without text gives nothing")
        << QStringList{u"1||1"_s, u"1||0"_s, u"wait 400"_s} << QStringList{};
}

void BackendTranscriberTests::turnSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    startAndConnect(transcriber, heard);
    m_speech->sendBegin();
    for (const QString &step : steps) {
        if (step.startsWith(QStringLiteral("wait "))) {
            QTest::qWait(step.mid(5).toInt());
            continue;
        }
        const QStringList parts = step.split(u'|');
        // The third field is "1" for an ended turn; anything else counts as unfinished.
        m_speech->sendTurn(parts.at(0).toInt(), parts.at(1), parts.at(2) == QStringLiteral("1"));
    }
    QTRY_COMPARE(heard.events, expected);
}

void BackendTranscriberTests::terminationDeliversTheTurnInProgress()
{
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    startAndConnect(transcriber, heard);
    m_speech->sendBegin();
    m_speech->sendTurn(2, QStringLiteral("partial text"), false);
    m_speech->sendTermination();
    // A Termination message ends the open turn the same way an end-of-turn does: an empty interim,
    // then the final.
    QTRY_COMPARE(heard.events, (QStringList{u"I:partial text"_s, u"I:"_s, u"F:partial text"_s}));
    // No new session until the token is renewed or the client starts again.
    QTest::qWait(600);
    QCOMPARE(m_speech->connectionCount(), 1);
}

void BackendTranscriberTests::stopKeepsTheLastWordsAndClosesGoingAway()
{
    auto transcriber = std::make_unique<BackendTranscriber>(quickTimings());
    Heard heard;
    startAndConnect(*transcriber, heard);
    m_speech->sendBegin();
    m_speech->sendTurn(0, QStringLiteral("First."), true);
    m_speech->sendTurn(1, QStringLiteral("and the last words"), false);
    QTRY_VERIFY(heard.events.contains(u"I:and the last words"_s));

    transcriber->stopStreaming();
    // Destroying the transcriber straight after stopStreaming must still deliver the pending final
    // and close the socket.
    transcriber.reset(); // dictation releases its transcriber right after the stop
    QTRY_COMPARE(heard.finals(), (QStringList{u"F:First."_s, u"F:and the last words"_s}));
    QTRY_VERIFY(!m_speech->connection().open);
    // Stopping sends exactly one Terminate text frame. Because the fake never answers it, the 300
    // ms answer wait runs out and the socket closes with 1001.
    QCOMPARE(m_speech->connection().textFrames, QStringList{QStringLiteral(R"({"type":"Terminate"})")});
    QCOMPARE(m_speech->connection().closeCode, 1001);
}

void BackendTranscriberTests::aSessionThatRanReconnectsAtOnce()
{
    TranscriberTimings timings = quickTimings();
    timings.reconnectInitialDelayMs = 3'000; // a backoff would show as a long wait
    timings.sessionSettledAfterMs = 0;        // it counts as settled once it began
    BackendTranscriber transcriber(timings);
    Heard heard;
    startAndConnect(transcriber, heard);
    m_speech->sendBegin();
    m_speech->sendTurn(4, QStringLiteral("interrupted"), false);
    QTRY_VERIFY(heard.events.contains(u"I:interrupted"_s));
    transcriber.sendAudioBuffer(floatBuffer(4000)); // 8000 bytes sent at once
    // Audio sent after Begin goes out straight away; 4000 samples make exactly one 8000-byte
    // frame.
    QTRY_COMPARE(m_speech->connection().audioBytes(), qsizetype(8000));

    QElapsedTimer clock;
    clock.start();
    m_speech->closeConnection(1011);
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 2, 5'000);
    // With a 3 s initial delay, any backoff would push the reconnect well past 1.5 s.
    QVERIFY2(clock.elapsed() < 1'500, "the reconnect after a session that ran waits for nothing");

    // Audio captured in between goes out when the new session begins, and the
    // interrupted turn ends when the next session's first turn has another number.
    transcriber.sendAudioBuffer(floatBuffer(4000));
    QTest::qWait(100);
    // On the new connection audio is held until Begin, just as on the first one.
    QCOMPARE(m_speech->connection().audioBytes(), qsizetype(0));
    m_speech->sendBegin();
    QTRY_COMPARE(m_speech->connection().audioBytes(), qsizetype(8000));
    m_speech->sendTurn(0, QStringLiteral("fresh"), false);
    // The interrupted turn 4 becomes final once turn 0 arrives on the new session, because the
    // order differs.
    QTRY_COMPARE(heard.finals(), QStringList{u"F:interrupted"_s});
}

void BackendTranscriberTests::attemptsThatNeverBeganBackOff()
{
    // Every handshake is refused, so no session ever begins and each retry follows the backoff
    // schedule.
    m_speech->setRefuseConnections(true);
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    transcriber.startStreaming(heard.final(), heard.interim(), false, false);
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->handshakeAttempts(), 1, 5'000);
    // Backoff 400 ms, then 800 ms: in 1 s at most two more attempts, never a
    // storm; a busy machine may make them later, never sooner.
    QTest::qWait(1'000);
    QVERIFY2(m_speech->handshakeAttempts() <= 3, qPrintable(QString::number(m_speech->handshakeAttempts())));
    // Shows that retries do keep coming after the first failure; without this, the upper bound
    // alone would pass with no retry at all.
    QTRY_VERIFY_WITH_TIMEOUT(m_speech->handshakeAttempts() >= 2, 5'000);
    transcriber.stopStreaming();
}

void BackendTranscriberTests::serviceErrorReconnects()
{
    LogCapture log;
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    startAndConnect(transcriber, heard);
    m_speech->sendBegin();
    // An error message from the service after Begin counts as a session that ran, so the reconnect
    // comes without a long backoff.
    m_speech->sendError(QStringLiteral("Session expired"));
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 2, 3'000);
    // The error text from the service is logged once at Error level in the Audio category.
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, QStringLiteral("❌ AssemblyAI error: Session expired")),
             1);
}

void BackendTranscriberTests::failedTokenRequestIsRetried()
{
    LogCapture log;
    // The first token request fails with HTTP 500 and the retry, 300 ms later, succeeds with a
    // different token.
    m_server.backend().onSequence("POST", QStringLiteral("/transcribe/token"),
                                  {FakeBackend::Reply::json(500, "{}"),
                                   FakeBackend::Reply::json(200, tokenReply(QStringLiteral("second-token")))});
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    startAndConnect(transcriber, heard);
    QCOMPARE(m_server.backend().requestsTo(QStringLiteral("/transcribe/token")).size(), 2);
    // The socket uses the token from the successful retry.
    QCOMPARE(m_speech->connection().header("Authorization"), QByteArray("second-token"));
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                       QStringLiteral("❌ Failed to obtain AssemblyAI token: tokenRequestFailed")),
             1);
    QVERIFY(!log.linesContaining(QStringLiteral("🔄 Retrying AssemblyAI token request")).isEmpty());
}

void BackendTranscriberTests::nothingSpokenOrSecretReachesTheLog()
{
    LogCapture log;
    {
        BackendTranscriber transcriber(quickTimings());
        Heard heard;
        startAndConnect(transcriber, heard);
        m_speech->sendBegin();
        m_speech->sendTurn(0, QStringLiteral("my secret plan"), true);
        QTRY_COMPARE(heard.finals(), QStringList{u"F:my secret plan"_s});
        // The log reports the turn's length only: "my secret plan" has 14 characters.
        QTRY_COMPARE(log.count(Logger::Level::Info, Logger::Category::Audio, QStringLiteral("📝 Turn 0 complete: 14 chars")),
                     1);
        m_speech->closeConnection(1011);
        // A reconnect after a closed session must also keep the token and URL out of the log.
        QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 2, 3'000);
        transcriber.stopStreaming();
    }
    QVERIFY(log.linesContaining(QStringLiteral("secret plan")).isEmpty());
    QVERIFY(log.linesContaining(QStringLiteral("speech-token-1")).isEmpty());
    QVERIFY(log.linesContaining(m_speech->socketUrl()).isEmpty());
}

void BackendTranscriberTests::buffersAfterStopAreDropped()
{
    BackendTranscriber transcriber(quickTimings());
    Heard heard;
    startAndConnect(transcriber, heard);
    m_speech->sendBegin();
    QTest::qWait(100);
    transcriber.stopStreaming();
    // This buffer arrives after the stop and must be dropped; it must not be framed and sent on
    // the closing socket.
    transcriber.sendAudioBuffer(floatBuffer(4096));
    QTRY_VERIFY(!m_speech->connection().open);
    QCOMPARE(m_speech->connection().audioBytes(), qsizetype(0));
    // 500 ms is longer than the 400 ms reconnect delay, so a reconnect would have shown by now.
    QTest::qWait(500);
    QCOMPARE(m_speech->connectionCount(), 1); // a stopped transcriber never reconnects
}

QTEST_GUILESS_MAIN(BackendTranscriberTests)
#include "BackendTranscriberTests.moc"
