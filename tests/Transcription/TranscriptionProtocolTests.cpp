/*
 * Checks the transcription protocol pieces against fixed inputs, with no network. Float audio
 * blocks are converted to 16-bit little-endian PCM and cut by AudioFrameAccumulator into 8000-byte
 * frames; a shorter tail goes only once it reaches 1600 bytes, and a size cap keeps the newest
 * bytes. SpeechSocketUrl builds the socket URL and its opening request, and TurnMessage and
 * TranscriptionToken decode the service's JSON. Most checks are data-driven: each _data method
 * supplies rows that its partner fetches by column name. Token renewal timing takes an explicit
 * now, so its results do not depend on the clock.
 */
#include "Transcription/AudioFrameAccumulator.h"
#include "Transcription/SpeechSocketUrl.h"
#include "Transcription/TranscriptionToken.h"
#include "Transcription/TurnMessage.h"
#include "KestrinShared/Errors/DecodingError.h"

#include "ScopedEnv.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

#include <cmath>
#include <limits>

namespace {

// Reduces frames to their lengths so a whole sequence of sends can be compared in one QCOMPARE.
QList<qsizetype> frameSizes(const QList<QByteArray> &frames)
{
    QList<qsizetype> sizes;
    for (const QByteArray &frame : frames)
        sizes.append(frame.size());
    return sizes;
}

// Reads the index-th 16-bit sample low byte first, matching the little-endian layout of converted
// samples; bytes 0xFF then 0x7F give 0x7FFF, 32767, and the qint16 cast makes values from 0x8000
// up negative.
qint16 sampleAt(const QByteArray &pcm, int index)
{
    const auto low = quint8(pcm.at(2 * index));
    const auto high = quint8(pcm.at(2 * index + 1));
    return qint16(quint16(low | (high << 8)));
}

// Wraps samples in an AudioBlock at 16000 Hz, the rate the byte counts below are reckoned from;
// interleaved samples need channels set to their count.
AudioBlock floatBuffer(const QList<float> &samples, int channels = 1)
{
    return AudioBlock(samples, 16000, channels);
}

} // namespace

// The audio path, the socket URL, the service's messages and the token.
class TranscriptionProtocolTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesFromBuffers_data();
    void framesFromBuffers();
    void backlogDrainsInFullFramesThenTheRest();
    void accumulatorKeepsTheNewestSixtySeconds();
    void framesAfterADropStartAtTheOldestKeptByte();
    void samplesConvert_data();
    void samplesConvert();
    void onlyChannelZeroOfFloatAudioIsTaken();

    void socketUrlCarriesTheSixItemsInOrder();
    void socketEndpointMustBeSecureUnlessLocal_data();
    void socketEndpointMustBeSecureUnlessLocal();
    void openingRequestCarriesTheBareToken();

    void turnMessages_data();
    void turnMessages();

    void tokenReplies_data();
    void tokenReplies();
    void renewalDelay_data();
    void renewalDelay();
};

// Each float sample becomes 2 bytes, so 4096 samples make 8192 bytes: one 8000-byte frame goes and
// 192 bytes wait. Two such buffers make 16384 bytes, two frames and 384 held. 800 samples (1600
// bytes) go as a short frame, while 799 samples (1598 bytes) wait until one more sample brings
// them to 1600.
void TranscriptionProtocolTests::framesFromBuffers_data()
{
    QTest::addColumn<QList<int>>("bufferSamples");
    QTest::addColumn<QList<qsizetype>>("sentFrames");
    QTest::addColumn<qsizetype>("held");

    QTest::newRow("4096 samples") << QList<int>{4096} << QList<qsizetype>{8000} << qsizetype(192);
    QTest::newRow("two of 4096") << QList<int>{4096, 4096} << QList<qsizetype>{8000, 8000} << qsizetype(384);
    QTest::newRow("800 samples go at once") << QList<int>{800} << QList<qsizetype>{1600} << qsizetype(0);
    QTest::newRow("799 samples wait") << QList<int>{799} << QList<qsizetype>{} << qsizetype(1598);
    QTest::newRow("799 then 1 sample") << QList<int>{799, 1} << QList<qsizetype>{1600} << qsizetype(0);
}

void TranscriptionProtocolTests::framesFromBuffers()
{
    QFETCH(QList<int>, bufferSamples);
    QFETCH(QList<qsizetype>, sentFrames);
    QFETCH(qsizetype, held);

    // One accumulator carries leftovers from buffer to buffer, and frames are taken after every
    // append, as a live capture would.
    AudioFrameAccumulator accumulator;
    QList<qsizetype> sent;
    for (int samples : bufferSamples) {
        // The sample value does not matter here; only byte counts are compared.
        const QList<float> silence(samples, 0.25f);
        accumulator.append(*AudioFrameAccumulator::convert(floatBuffer(silence)));
        sent += frameSizes(accumulator.takeFrames());
    }
    QCOMPARE(sent, sentFrames);
    QCOMPARE(accumulator.size(), held);
}

// 25700 bytes drain as three full frames and then the 1700-byte rest, since 1700 is at least 1600;
// 9598 bytes give one frame and keep 1598, under the 1600 needed for a short frame.
void TranscriptionProtocolTests::backlogDrainsInFullFramesThenTheRest()
{
    AudioFrameAccumulator accumulator;
    accumulator.append(QByteArray(8000 * 3 + 1700, '\1'));
    QCOMPARE(frameSizes(accumulator.takeFrames()), (QList<qsizetype>{8000, 8000, 8000, 1700}));
    QVERIFY(accumulator.isEmpty());

    accumulator.append(QByteArray(8000 + 1598, '\1'));
    QCOMPARE(frameSizes(accumulator.takeFrames()), QList<qsizetype>{8000});
    QCOMPARE(accumulator.size(), qsizetype(1598));
}

// At 16000 samples a second and 2 bytes a sample, one second is 32000 bytes; sixty such appends
// fill capacityBytes exactly with nothing dropped, and append returns how many bytes it had to
// discard.
void TranscriptionProtocolTests::accumulatorKeepsTheNewestSixtySeconds()
{
    AudioFrameAccumulator accumulator;
    const qsizetype second = 32'000;
    qsizetype dropped = 0;
    for (int i = 0; i < 60; ++i)
        dropped += accumulator.append(QByteArray(second, char(i)));
    QCOMPARE(dropped, qsizetype(0));
    QCOMPARE(accumulator.size(), AudioFrameAccumulator::capacityBytes);

    // One more second pushes the oldest second out; the newest audio stays.
    QCOMPARE(accumulator.append(QByteArray(second, char(60))), second);
    QCOMPARE(accumulator.size(), AudioFrameAccumulator::capacityBytes);
    const QList<QByteArray> frames = accumulator.takeFrames();
    // Each second is filled with its own index, so a first frame starting with 1 shows second 0
    // was pushed out, and a last byte of 60 shows the newest second was kept.
    QCOMPARE(frames.first().at(0), char(1));
    QCOMPARE(frames.last().at(frames.last().size() - 1), char(60));
}

void TranscriptionProtocolTests::framesAfterADropStartAtTheOldestKeptByte()
{
    // A drop that ends inside a frame: the frames are cut again from the
    // oldest byte kept, so none is lost, repeated or reordered.
    AudioFrameAccumulator accumulator;
    QByteArray stream;
    // Each 2-byte sample holds its index mod 251 and mod 7, so a frame that is shifted, repeated
    // or reordered would no longer match the stream byte for byte.
    for (qsizetype i = 0; i < AudioFrameAccumulator::capacityBytes + 3'002; i += 2)
        stream.append(char(i / 2 % 251)).append(char(i / 2 % 7));
    qsizetype dropped = 0;
    // Chunks of 4099 samples (8198 bytes) never line up with 8000-byte frames, and the 3002-byte
    // overflow is not a multiple of 8000, so the drop ends partway through a frame.
    for (qsizetype offset = 0; offset < stream.size(); offset += 4'099 * 2)
        dropped += accumulator.append(stream.mid(offset, 4'099 * 2));
    QCOMPARE(dropped, qsizetype(3'002));

    const QList<QByteArray> frames = accumulator.takeFrames();
    // Exactly capacityBytes remain after the drop, 60 × 32000 = 1,920,000 bytes, which is 240
    // frames of 8000, so everything kept drains as full frames with no tail.
    QCOMPARE(frames.size(), 240);
    QByteArray sent;
    for (const QByteArray &frame : frames) {
        QCOMPARE(frame.size(), AudioFrameAccumulator::fullFrameBytes);
        sent += frame;
    }
    QCOMPARE(sent, stream.mid(dropped));
    QVERIFY(accumulator.isEmpty());

    // With the buffer empty again, a fresh 1700 bytes come out as one frame, so nothing from the
    // drop lingers.
    accumulator.append(QByteArray(1'700, '\3'));
    QCOMPARE(accumulator.takeFrames(), QList<QByteArray>{QByteArray(1'700, '\3')});
}

// Samples are scaled by 32767: 1.0 and -1.0 map to ±32767, and 0.5 gives 16383.5 with the half
// dropped. -2.0 scales to -65534 and clamps to the 16-bit floor -32768, infinity clamps to 32767,
// and NaN becomes 0.
void TranscriptionProtocolTests::samplesConvert_data()
{
    QTest::addColumn<float>("sample");
    QTest::addColumn<int>("pcm");

    QTest::newRow("1.0") << 1.0f << 32767;
    QTest::newRow("-1.0") << -1.0f << -32767;
    QTest::newRow("0.5") << 0.5f << 16383;
    QTest::newRow("2.0 clamps") << 2.0f << 32767;
    QTest::newRow("-2.0 clamps") << -2.0f << -32768;
    QTest::newRow("NaN is silence") << std::numeric_limits<float>::quiet_NaN() << 0;
    QTest::newRow("infinity clamps") << std::numeric_limits<float>::infinity() << 32767;
}

void TranscriptionProtocolTests::samplesConvert()
{
    QFETCH(float, sample);
    QFETCH(int, pcm);
    const std::optional<QByteArray> bytes = AudioFrameAccumulator::convert(floatBuffer({sample}));
    QVERIFY(bytes);
    // One mono sample yields exactly 2 bytes.
    QCOMPARE(bytes->size(), 2);
    QCOMPARE(int(sampleAt(*bytes, 0)), pcm);
}

void TranscriptionProtocolTests::onlyChannelZeroOfFloatAudioIsTaken()
{
    // Two channels interleave as (0.5, -1.0) and (1.0, -1.0); only the first of each pair is kept,
    // giving 2 samples in 4 bytes: 16383 and 32767.
    const std::optional<QByteArray> stereo = AudioFrameAccumulator::convert(floatBuffer({0.5f, -1.0f, 1.0f, -1.0f}, 2));
    QVERIFY(stereo);
    QCOMPARE(stereo->size(), 4);
    QCOMPARE(int(sampleAt(*stereo, 0)), 16383);
    QCOMPARE(int(sampleAt(*stereo, 1)), 32767);

    // A block that does not say how its samples are laid out is refused.
    QVERIFY(!AudioFrameAccumulator::convert(AudioBlock(QList<float>(16, 0.0f), 16000, 0)));
    // A zero sample rate is refused the same way as zero channels.
    QVERIFY(!AudioFrameAccumulator::convert(AudioBlock(QList<float>(16, 0.0f), 0, 1)));
}

void TranscriptionProtocolTests::socketUrlCarriesTheSixItemsInOrder()
{
    // An empty override makes build fall back to its built-in endpoint, which the scheme, host and
    // path checks below pin.
    ScopedEnv env("TRANSCRIPTION_SOCKET_URL", "");
    // The token holds '+' and '/' so the check shows they survive URL encoding rather than coming
    // back as a space or a path separator.
    const std::optional<QUrl> url = SpeechSocketUrl::build(QStringLiteral("tok+en/1"));
    QVERIFY(url);
    QCOMPARE(url->scheme(), QStringLiteral("wss"));
    QCOMPARE(url->host(), QStringLiteral("streaming.assemblyai.com"));
    QCOMPARE(url->path(), QStringLiteral("/v3/ws"));
    // Items are read fully decoded so the token compares as sent, and the QList comparison makes
    // the order of the six items part of the check.
    const QList<QPair<QString, QString>> items = QUrlQuery(*url).queryItems(QUrl::FullyDecoded);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("sample_rate"), QStringLiteral("16000")},
        {QStringLiteral("token"), QStringLiteral("tok+en/1")},
        {QStringLiteral("format_turns"), QStringLiteral("true")},
        {QStringLiteral("end_of_turn_confidence_threshold"), QStringLiteral("0.7")},
        {QStringLiteral("min_end_of_turn_silence_when_confident"), QStringLiteral("200")},
        {QStringLiteral("max_turn_silence"), QStringLiteral("2000")},
    };
    QCOMPARE(items, expected);
}

void TranscriptionProtocolTests::socketEndpointMustBeSecureUnlessLocal_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("wss") << QStringLiteral("wss://speech.example.com/v3/ws") << true;
    QTest::newRow("ws loopback") << QStringLiteral("ws://127.0.0.1:9000/v3/ws") << true;
    QTest::newRow("ws localhost") << QStringLiteral("ws://localhost:9000/v3/ws") << true;
    QTest::newRow("ws elsewhere") << QStringLiteral("ws://speech.example.com/v3/ws") << false;
    QTest::newRow("http") << QStringLiteral("https://speech.example.com/v3/ws") << false;
    QTest::newRow("no host") << QStringLiteral("wss:///v3/ws") << false;
    QTest::newRow("credentials") << QStringLiteral("wss://user:pw@speech.example.com/v3/ws") << false;
}

void TranscriptionProtocolTests::socketEndpointMustBeSecureUnlessLocal()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, accepted);
    QCOMPARE(SpeechSocketUrl::build(endpoint, QStringLiteral("token")).has_value(), accepted);
}

void TranscriptionProtocolTests::openingRequestCarriesTheBareToken()
{
    // The Authorization header carries the token as is, with no Bearer prefix.
    const QNetworkRequest request = SpeechSocketUrl::openingRequest(QUrl(QStringLiteral("wss://h/v3/ws")), QStringLiteral("abc"));
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("abc"));
}

// turn_order must be a whole JSON number and transcript must be present, or fromJson returns no
// value; an empty transcript still parses. end_of_turn counts only when it is a real Boolean, so
// the string "yes" reads as false. Rows that fail to parse carry placeholder order, text and flag
// that are never compared.
void TranscriptionProtocolTests::turnMessages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<bool>("ended");

    QTest::newRow("ended") << QByteArray(R"({"turn_order":3,"transcript":"Hi.","end_of_turn":true})") << true << 3
                           << QStringLiteral("Hi.") << true;
    QTest::newRow("no end flag") << QByteArray(R"({"turn_order":0,"transcript":"hel"})") << true << 0
                                 << QStringLiteral("hel") << false;
    QTest::newRow("end flag not Boolean") << QByteArray(R"({"turn_order":1,"transcript":"a","end_of_turn":"yes"})")
                                          << true << 1 << QStringLiteral("a") << false;
    QTest::newRow("empty text") << QByteArray(R"({"turn_order":2,"transcript":""})") << true << 2 << QString() << false;
    QTest::newRow("order as text") << QByteArray(R"({"turn_order":"1","transcript":"a"})") << false << 0 << QString()
                                   << false;
    QTest::newRow("order fractional") << QByteArray(R"({"turn_order":1.5,"transcript":"a"})") << false << 0
                                      << QString() << false;
    QTest::newRow("no transcript") << QByteArray(R"({"turn_order":1})") << false << 0 << QString() << false;
}

void TranscriptionProtocolTests::turnMessages()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, parses);
    // Bytes that are not a JSON object yield an empty object here, which fromJson then sees as
    // missing fields.
    const std::optional<TurnMessage> turn = TurnMessage::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(turn.has_value(), parses);
    if (!turn)
        return;
    // QTEST compares against the column of that name in the current row.
    QTEST(turn->turnOrder, "order");
    QTEST(turn->transcript, "transcript");
    QTEST(turn->endOfTurn, "ended");
}

// expires_at must be an ISO date-time with a T and a zone, either Z or an offset, and fractional
// seconds are allowed; expires_in is required. The token must be non-empty ASCII text with no
// blanks or control characters. The JWT-style row shows that dots, hyphens, underscores, equals
// signs and tildes pass.
void TranscriptionProtocolTests::tokenReplies_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("fractional seconds and Z")
        << QByteArray(R"({"token":"t","expires_at":"2030-01-01T10:00:00.123Z","expires_in":600})") << true;
    QTest::newRow("whole seconds and offset")
        << QByteArray(R"({"token":"t","expires_at":"2030-01-01T10:00:00+02:00","expires_in":600})") << true;
    QTest::newRow("no zone") << QByteArray(R"({"token":"t","expires_at":"2030-01-01T10:00:00","expires_in":600})")
                             << false;
    QTest::newRow("blank for T") << QByteArray(R"({"token":"t","expires_at":"2030-01-01 10:00:00Z","expires_in":600})")
                                 << false;
    QTest::newRow("no expires_in") << QByteArray(R"({"token":"t","expires_at":"2030-01-01T10:00:00Z"})") << false;
    QTest::newRow("token not text") << QByteArray(R"({"token":5,"expires_at":"2030-01-01T10:00:00Z","expires_in":600})")
                                    << false;
    // The token goes into a URL and a header: plain token text only.
    QTest::newRow("token of JWT characters")
        << QByteArray(R"({"token":"eyJ0e.Xa-_b=~","expires_at":"2030-01-01T10:00:00Z","expires_in":600})") << true;
    QTest::newRow("token with CR LF")
        << QByteArray(R"({"token":"t
X-Injected: 1","expires_at":"2030-01-01T10:00:00Z","expires_in":600})")
        << false;
    QTest::newRow("token with a blank")
        << QByteArray(R"({"token":"t u","expires_at":"2030-01-01T10:00:00Z","expires_in":600})") << false;
    QTest::newRow("token with a letter beyond ASCII")
        << QByteArray(R"({"token":"té","expires_at":"2030-01-01T10:00:00Z","expires_in":600})") << false;
    QTest::newRow("empty token") << QByteArray(R"({"token":"","expires_at":"2030-01-01T10:00:00Z","expires_in":600})")
                                 << false;
}

void TranscriptionProtocolTests::tokenReplies()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    // A rejection may come as a DecodingError or as a token whose fields did not come through, so
    // both count as not decoded.
    bool decoded = false;
    try {
        const TranscriptionToken token = TranscriptionToken::fromJson(QJsonDocument::fromJson(json).object());
        decoded = token.expiresAt.isValid() && token.expiresIn == 600;
    } catch (const DecodingError &) {
        decoded = false;
    }
    QCOMPARE(decoded, accepted);
}

// With a 60 s lead, a 5 s retry and a cap of INT_MAX, 90 s left gives 90 − 60 = 30 s. At 60 s or
// less the token is due and renewal comes after the 5 s retry, even once it has expired. 400 days
// is 34,560,000,000 ms, far past 2,147,483,647, so the delay is capped to fit an int timer.
void TranscriptionProtocolTests::renewalDelay_data()
{
    QTest::addColumn<qint64>("expiresInMs");
    QTest::addColumn<qint64>("expectedDelayMs");

    QTest::newRow("90 s left: renew in 30 s") << qint64(90'000) << qint64(30'000);
    QTest::newRow("60 s left: due, renew 5 s later") << qint64(60'000) << qint64(5'000);
    QTest::newRow("already expired: 5 s later") << qint64(-10'000) << qint64(5'000);
    QTest::newRow("far future fits a timer") << qint64(400) * 24 * 3600 * 1000
                                             << qint64(std::numeric_limits<int>::max());
}

void TranscriptionProtocolTests::renewalDelay()
{
    QFETCH(qint64, expiresInMs);
    QFETCH(qint64, expectedDelayMs);
    // The same now goes to both calls, so the result does not depend on how long the test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TranscriptionToken token;
    token.expiresAt = now.addMSecs(expiresInMs);
    QCOMPARE(token.renewalDelayMs(now, 60'000, 5'000, std::numeric_limits<int>::max()), expectedDelayMs);
    // Due means at most the 60 s lead remains, including the boundary row at exactly 60 s.
    QCOMPARE(token.isDueForRenewal(now, 60'000), expiresInMs <= 60'000);
}

QTEST_GUILESS_MAIN(TranscriptionProtocolTests)
#include "TranscriptionProtocolTests.moc"
