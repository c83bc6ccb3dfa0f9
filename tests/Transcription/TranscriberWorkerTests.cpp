/*
 * Tests TranscriberWorker against a speech service that misbehaves, on a clock the test controls.
 * Dictation builds the worker with a ManualTimers factory, so backoffs, silence limits and the
 * Terminate answer wait fire only when the test calls clock.advance. Sockets and the token backend
 * stay real, so the tests still poll with QTRY for network effects. They cover oversized messages,
 * turn floods, transcript length, backoff after failed sessions, silence, a malformed token and
 * every form the service's answer to Terminate can take. Every test goes through dictation.start,
 * or startAndBegin, which also waits for a first interim, before it scripts the service.
 */
#include "Transcription/TranscriberWorker.h"

#include "BackendTestServer.h"
#include "FakeSpeechService.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "ScopedEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QWebSocketProtocol>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A 16 kHz mono block of identical samples; 4000 samples fill one 8000-byte frame on the wire.
AudioBlock floatBuffer(int samples, float value = 0.25f)
{
    return AudioBlock(QList<float>(samples, value), 16000, 1);
}

// Token answer valid for 600 seconds from now, written as compact JSON.
QByteArray tokenReply(const QString &token)
{
    const QString expiresAt = QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODateWithMs);
    return QJsonDocument(QJsonObject{{u"token"_s, token}, {u"expires_at"_s, expiresAt}, {u"expires_in"_s, 600}})
        .toJson(QJsonDocument::Compact);
}

// Prefix of the line logged for each socket close; counting these lines tells the test a close has
// been handled before it moves the clock.
const QString closedLine = u"🔌 WebSocket closed with code"_s;

// One transcriber on the test's thread and clock, with what its client heard
// ("I:<text>", "F:<text>"). The context goes before the record, so nothing
// still queued reaches a record that is gone.
struct Dictation
{
    explicit Dictation(const TranscriberTimings &timings = {})
        : worker(timings, &context, clock.factory())
    {
    }

    void start()
    {
        // Both actions capture this, so the Dictation must outlive the worker's calls; keeping the
        // worker as a member ensures that.
        worker.start([this](const QString &text) { events.append(u"F:"_s + text); },
                     [this](const QString &text) { events.append(u"I:"_s + text); }, false);
    }
    QStringList finals() const { return events.filter(QRegularExpression(u"^F:"_s)); }

    ManualTimers clock;
    QStringList events;
    QObject context;
    TranscriberWorker worker;
};

} // namespace

// The transcriber against a speech service that misbehaves: a real socket
// server on this machine, a real backend for the token, and time on the
// test's clock.
class TranscriberWorkerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void oversizedMessagesCloseTheSocket_data();
    void oversizedMessagesCloseTheSocket();
    void aFloodOfTurnsEndsTheSession();
    void turnsWithinTheRateGoOn();
    void aTranscriptOverItsLengthEndsTranscription();
    void sessionsThatFailAfterBeginBackOff();
    void aSettledSessionReconnectsAtOnce();
    void silenceAfterBegin_data();
    void silenceAfterBegin();
    void aTokenWithALineBreakGoesNowhere();
    void stopTakesTheServicesAnswer_data();
    void stopTakesTheServicesAnswer();
    void aServiceThatNeverAnswersStillStops();

private:
    void startAndBegin(Dictation &dictation);
    // Counts token requests recorded since init cleared them.
    int tokenRequests() { return int(m_server.backend().requestsTo(u"/transcribe/token"_s).size()); }

    BackendTestServer m_server;
    std::unique_ptr<FakeSpeechService> m_speech;
    std::unique_ptr<ScopedEnv> m_env;
};

void TranscriberWorkerTests::initTestCase()
{
    QVERIFY(m_server.start());
}

void TranscriberWorkerTests::init()
{
    m_speech = std::make_unique<FakeSpeechService>();
    QVERIFY(m_speech->start());
    m_env = std::make_unique<ScopedEnv>("TRANSCRIPTION_SOCKET_URL", m_speech->socketUrl().toUtf8());
    m_server.backend().clearRequests();
    // Default token answer; aTokenWithALineBreakGoesNowhere replaces it.
    m_server.backend().on("POST", u"/transcribe/token"_s, FakeBackend::Reply::json(200, tokenReply(u"speech-token-1"_s)));
}

void TranscriberWorkerTests::cleanup()
{
    m_speech.reset();
    m_env.reset();
}

void TranscriberWorkerTests::startAndBegin(Dictation &dictation)
{
    dictation.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 1, 5'000);
    m_speech->sendBegin();
    // The "ready" interim proves that text is flowing; later tests count it among the finals once
    // another turn order ends it.
    m_speech->sendTurn(0, u"ready"_s, false);
    QTRY_VERIFY(dictation.events.contains(u"I:ready"_s));
}

void TranscriberWorkerTests::oversizedMessagesCloseTheSocket_data()
{
    QTest::addColumn<quint64>("frameSize");
    QTest::addColumn<int>("messageSize");

    // Taken from default timings. The expected log line below assumes that default is 1048576
    // bytes.
    const int limit = TranscriberTimings().maxIncomingMessageBytes;
    // Frames twice the limit, so the message arrives as one frame one byte over.
    QTest::newRow("one frame just over the limit") << quint64(2 * limit) << limit + 1;
    // 64 KiB frames carry a 4 MiB message, so the limit is passed after 16 continuation frames;
    // the check has to add up frames, not look at each one.
    QTest::newRow("continuation frames past the limit") << quint64(64 * 1024) << 4 * limit;
}

void TranscriberWorkerTests::oversizedMessagesCloseTheSocket()
{
    QFETCH(quint64, frameSize);
    QFETCH(int, messageSize);
    LogCapture log;
    Dictation dictation;
    startAndBegin(dictation);

    m_speech->setOutgoingFrameSize(frameSize);
    m_speech->sendText(QString(messageSize, u'x'));
    QTRY_VERIFY(!m_speech->connection().open);
    // The socket closes with 1009 (too much data).
    QCOMPARE(m_speech->connection().closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                       u"❌ WebSocket receive error: a message over 1048576 bytes"_s),
             1);

    // A failed session: the next one waits a second.
    QTest::qWait(100);
    // Without a clock advance no timer fires, so the reconnect still waits.
    QCOMPARE(m_speech->connectionCount(), 1);
    // One second is the first backoff step after a failed session.
    dictation.clock.advance(1s);
    QTRY_COMPARE(m_speech->connectionCount(), 2);
}

void TranscriberWorkerTests::aFloodOfTurnsEndsTheSession()
{
    LogCapture log;
    Dictation dictation;
    startAndBegin(dictation); // one turn so far

    // 201 turns in all with "ready", and none of the manual clock passes, so they all fall within
    // one second.
    for (int order = 1; order <= 200; ++order)
        m_speech->sendTurn(order, u"word"_s, true);
    QTRY_VERIFY(!m_speech->connection().open);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                       u"❌ WebSocket receive error: more than 50 turns in a second"_s),
             1);
    // The turns within the rate were finished ("ready" ended with the first of
    // them); the rest never reached the client.
    QTRY_COMPARE(dictation.finals().size(), 50);
    QTest::qWait(100);
    QCOMPARE(dictation.finals().size(), 50);

    QCOMPARE(m_speech->connectionCount(), 1);
    // The flood counts as a failed session, so the next socket also waits one second.
    dictation.clock.advance(1s);
    QTRY_COMPARE(m_speech->connectionCount(), 2);
}

void TranscriberWorkerTests::turnsWithinTheRateGoOn()
{
    LogCapture log;
    Dictation dictation;
    startAndBegin(dictation);

    int order = 1;
    // Each pass sends 49 turns in one clock second. In the first pass "ready" makes 50, which is
    // still within the limit, and clock.advance starts a new second before the next pass.
    for (int second = 0; second < 3; ++second) {
        // 48 finished turns and one in progress, after the one before.
        for (int i = 0; i < 48; ++i)
            m_speech->sendTurn(order++, u"word"_s, true);
        const QString tail = u"tail "_s + QString::number(second);
        m_speech->sendTurn(order++, tail, false);
        QTRY_VERIFY(dictation.events.contains(u"I:"_s + tail));
        dictation.clock.advance(1s);
    }
    // "ready" and each tail but the last end with the turn after them.
    QTRY_COMPARE(dictation.finals().size(), 3 * 48 + 3);
    QVERIFY(m_speech->connection().open);
    QVERIFY(log.messages(Logger::Level::Error, Logger::Category::Audio).isEmpty());
}

void TranscriberWorkerTests::aTranscriptOverItsLengthEndsTranscription()
{
    LogCapture log;
    Dictation dictation;
    startAndBegin(dictation);

    // Five turns of 200,000 characters fit in 1 MiB; the sixth does not.
    const QString longTurn(200'000, u'a');
    for (int order = 1; order <= 6; ++order)
        m_speech->sendTurn(order, longTurn, true);
    m_speech->sendTurn(7, u"tail"_s, false);
    QTRY_VERIFY(dictation.events.contains(u"I:tail"_s));
    // The test advances 200 ms of clock before it expects the close.
    dictation.clock.advance(200ms);

    QTRY_VERIFY(!m_speech->connection().open);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio,
                       u"❌ The transcript is over 1048576 characters; transcription ends"_s),
             1);
    QTRY_COMPARE(dictation.finals().size(), 1 + 5); // "ready" and five long turns
    qsizetype delivered = 0;
    for (const QString &final : dictation.finals())
        delivered += final.size() - 2;
    QVERIFY(delivered <= TranscriberTimings().maxTranscriptChars);

    // It ends for good: no new session, no token request, audio goes nowhere.
    dictation.worker.sendAudio(floatBuffer(4000));
    // Two minutes is longer than any backoff, so a reconnect or a new token request would have
    // happened by now.
    dictation.clock.advance(120s);
    QTest::qWait(100);
    QCOMPARE(m_speech->connectionCount(), 1);
    QCOMPARE(tokenRequests(), 1);
}

void TranscriberWorkerTests::sessionsThatFailAfterBeginBackOff()
{
    LogCapture log;
    Dictation dictation;
    dictation.start();

    // A service that says "Begin" and hangs up: each new socket, and the
    // token request before it, waits twice as long as the last, up to 30 s.
    const QList<std::chrono::milliseconds> waits{1s, 2s, 4s, 8s, 16s, 30s, 30s};
    for (int attempt = 0; attempt < waits.size(); ++attempt) {
        QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), attempt + 1, 5'000);
        // One token request per socket; the backoff delays the token request as well as the
        // connection.
        QCOMPARE(tokenRequests(), attempt + 1);
        m_speech->sendBegin();
        m_speech->closeConnection(1000);
        // Waits until the worker has handled this close before moving the clock, so the backoff
        // timer exists when the advance happens.
        QTRY_COMPARE(log.linesContaining(closedLine).size(), attempt + 1);

        // One millisecond short of the wait, nothing may happen; the following 1 ms advance must
        // start the next attempt.
        dictation.clock.advance(waits.at(attempt) - 1ms);
        QTest::qWait(50);
        QCOMPARE(tokenRequests(), attempt + 1);
        QCOMPARE(m_speech->connectionCount(), attempt + 1);
        dictation.clock.advance(1ms);
    }
    // 8 sockets in 91 s of clock, where it used to be twenty a second.
    QTRY_COMPARE(m_speech->connectionCount(), 8);
    QCOMPARE(dictation.clock.now(), 91s);
    dictation.worker.stop();
}

void TranscriberWorkerTests::aSettledSessionReconnectsAtOnce()
{
    LogCapture log;
    Dictation dictation;
    dictation.start();
    // Two quick failures first, so a backoff would show.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), attempt + 1, 5'000);
        m_speech->sendBegin();
        m_speech->closeConnection(1011);
        QTRY_COMPARE(log.linesContaining(closedLine).size(), attempt + 1);
        // The first two failures wait 1 s and then 2 s, so 3 s of clock have passed when the third
        // session opens.
        dictation.clock.advance(attempt == 0 ? 1s : 2s);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 3, 5'000);
    m_speech->sendBegin();
    m_speech->sendTurn(0, u"steady"_s, false);
    QTRY_VERIFY(dictation.events.contains(u"I:steady"_s));
    // Sixty seconds without audio from the client: the 30 s silence limit applies only while audio
    // goes out, so this session stays up and counts as settled.
    dictation.clock.advance(60s); // nothing sent, so silence is no fault

    m_speech->closeConnection(1011);
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 4, 5'000);
    // The settled session reconnects with no clock advance: 3 s of backoff plus the 60 s advanced,
    // nothing more.
    QCOMPARE(dictation.clock.now(), 63s);
}

void TranscriberWorkerTests::silenceAfterBegin_data()
{
    QTest::addColumn<bool>("sendAudio");
    QTest::addColumn<bool>("reconnects");

    QTest::newRow("while audio goes out") << true << true;
    QTest::newRow("with nothing sent") << false << false;
}

void TranscriberWorkerTests::silenceAfterBegin()
{
    QFETCH(bool, sendAudio);
    QFETCH(bool, reconnects);
    LogCapture log;
    Dictation dictation;
    dictation.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_speech->connectionCount(), 1, 5'000);
    m_speech->sendBegin();
    // Waits until the worker has logged the session start, so its silence timer starts at clock
    // zero.
    QTRY_VERIFY(!log.linesContaining(u"session established"_s).isEmpty());
    if (sendAudio) {
        dictation.worker.sendAudio(floatBuffer(4000));
        QTRY_COMPARE(m_speech->connection().audioBytes(), qsizetype(8000));
    }

    // 29,999 ms is still within the 30 s limit; the next millisecond reaches it.
    dictation.clock.advance(29'999ms);
    QTest::qWait(50);
    QVERIFY(m_speech->connection().open);
    dictation.clock.advance(1ms);
    const QString silentLine = u"❌ WebSocket receive error: no message from the speech service for 30 s"_s;
    if (!reconnects) {
        // Without audio sent, the test moves on another minute to show that the limit never fires.
        dictation.clock.advance(60s);
        QTest::qWait(100);
        QVERIFY(m_speech->connection().open);
        QCOMPARE(m_speech->connectionCount(), 1);
        QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, silentLine), 0);
        return;
    }
    QTRY_VERIFY(!m_speech->connection().open);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, silentLine), 1);
    // The silent session counts as failed, so the reconnect waits one second.
    dictation.clock.advance(1s);
    QTRY_COMPARE(m_speech->connectionCount(), 2);
    // The audio captured meanwhile goes out on the new session.
    dictation.worker.sendAudio(floatBuffer(4000));
    m_speech->sendBegin();
    QTRY_COMPARE(m_speech->connection().audioBytes(), qsizetype(8000));
}

void TranscriberWorkerTests::aTokenWithALineBreakGoesNowhere()
{
    LogCapture log;
    m_server.backend().on("POST", u"/transcribe/token"_s,
                          FakeBackend::Reply::json(200, tokenReply(u"speech-token\r\nX-Injected: 1"_s)));
    Dictation dictation;
    dictation.start();
    const QString refused = u"❌ Failed to obtain AssemblyAI token: tokenRequestFailed"_s;
    QTRY_COMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, refused), 1);
    // Five seconds is the default token retry delay, and the retry gets the same token.
    dictation.clock.advance(5s); // the retry gets the same answer
    QTRY_COMPARE(log.count(Logger::Level::Error, Logger::Category::Audio, refused), 2);

    QCOMPARE(tokenRequests(), 2);
    // No handshake is attempted with the refused token.
    QCOMPARE(m_speech->handshakeAttempts(), 0);
    QCOMPARE(m_speech->connectionCount(), 0);
    QVERIFY(log.linesContaining(u"X-Injected"_s).isEmpty());
    dictation.worker.stop();
}

// After "Terminate" the service finishes the turn in progress: its final
// is the one kept, once, and the stop ends with the answer, whatever form
// it takes, on a clock that never moved.
void TranscriberWorkerTests::stopTakesTheServicesAnswer_data()
{
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<int>("closeCode");
    QTest::addColumn<QStringList>("finals");

    const QString heard = u"so the last words"_s;
    const QString finished = u"So, the last words."_s;
    const QString termination = FakeSpeechService::terminationMessage();
    // -1 sends no close after the answer; another value closes with that code once the messages
    // are sent.
    QTest::newRow("its final, then Termination")
        << QStringList{FakeSpeechService::turnMessage(0, finished, true), termination} << -1
        << QStringList{u"F:"_s + finished};
    QTest::newRow("plain and formatted finals, Termination and a close")
        << QStringList{FakeSpeechService::turnMessage(0, u"so the last words"_s, true),
                       FakeSpeechService::turnMessage(0, finished, true), termination}
        << 1000 << QStringList{u"F:"_s + finished};
    // Turn order 1 ends the open order 0 turn with its interim text, and then "Bye." is delivered
    // as its own final.
    QTest::newRow("one more turn, then Termination")
        << QStringList{FakeSpeechService::turnMessage(1, u"Bye."_s, true), termination} << -1
        << QStringList{u"F:"_s + heard, u"F:Bye."_s};
    QTest::newRow("Termination alone") << QStringList{termination} << -1 << QStringList{u"F:"_s + heard};
    QTest::newRow("a close alone") << QStringList() << 1000 << QStringList{u"F:"_s + heard};
    // An error answer still lets the stop finish, and the open turn is kept from its interim text.
    QTest::newRow("an error") << QStringList{uR"({"error":"Session expired"})"_s} << -1
                              << QStringList{u"F:"_s + heard};
}

void TranscriberWorkerTests::stopTakesTheServicesAnswer()
{
    QFETCH(QStringList, answer);
    QFETCH(int, closeCode);
    QFETCH(QStringList, finals);
    Dictation dictation;
    startAndBegin(dictation);
    m_speech->sendTurn(0, u"so the last words"_s, false);
    QTRY_VERIFY(dictation.events.contains(u"I:so the last words"_s));

    // Set before stop, so the fake answers the Terminate frame as soon as it arrives.
    m_speech->answerTerminateWith(answer, closeCode);
    bool stopped = false;
    dictation.worker.stop();
    // Registered after stop; the callback still fires once stopping is complete.
    dictation.worker.whenStopped([&stopped] { stopped = true; });
    QTRY_VERIFY(stopped);
    QCOMPARE(dictation.finals(), finals);
    // The clock never moved, so the stop finished because of the service's answer, not a timeout.
    QCOMPARE(dictation.clock.now(), 0ms);
    QTRY_VERIFY(!m_speech->connection().open);
    QCOMPARE(m_speech->connection().textFrames, QStringList{QStringLiteral(R"({"type":"Terminate"})")});

    // Nothing more: no second copy, no new session.
    dictation.clock.advance(10s);
    QTest::qWait(100);
    QCOMPARE(dictation.finals(), finals);
    QCOMPARE(m_speech->connectionCount(), 1);
}

void TranscriberWorkerTests::aServiceThatNeverAnswersStillStops()
{
    LogCapture log;
    Dictation dictation;
    startAndBegin(dictation);
    m_speech->sendTurn(0, u"so the last words"_s, false);
    QTRY_VERIFY(dictation.events.contains(u"I:so the last words"_s));

    bool stopped = false;
    dictation.worker.stop();
    dictation.worker.whenStopped([&stopped] { stopped = true; });
    QTRY_COMPARE(m_speech->connection().textFrames, QStringList{QStringLiteral(R"({"type":"Terminate"})")});
    // The default answer wait is 2500 ms; one millisecond short of it, the stop is still pending
    // and the open turn stays undelivered.
    dictation.clock.advance(2'499ms);
    QTest::qWait(100);
    QVERIFY(!stopped);
    QVERIFY(m_speech->connection().open);
    QVERIFY(dictation.finals().isEmpty());

    dictation.clock.advance(1ms);
    QTRY_VERIFY(stopped);
    QCOMPARE(dictation.finals(), QStringList{u"F:so the last words"_s});
    QTRY_VERIFY(!m_speech->connection().open);
    // Closing after the timeout uses 1001 (going away).
    QCOMPARE(m_speech->connection().closeCode, int(QWebSocketProtocol::CloseCodeGoingAway));
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Audio,
                       u"⚠️ No answer to Terminate from the speech service in 2500 ms; closing"_s),
             1);
}

QTEST_GUILESS_MAIN(TranscriberWorkerTests)
#include "TranscriberWorkerTests.moc"
