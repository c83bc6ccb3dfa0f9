#include "Recording/MicrophoneAudioSource.h"

#include "LogCapture.h"
#include "PrivatePulseServer.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The microphone of a sound server of the test's own (a 440 Hz tone) as the
// transcriber's input: its format is said once, its level with the first
// buffer and then once per 3 s of the test's clock, a number only.
class MicrophoneAudioSourceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        QVERIFY2(m_sound.start(), qPrintable(m_sound.error()));
    }

    void logsItsFormatAndLevel()
    {
        auto now = std::make_shared<std::atomic<qint64>>(0);
        MicrophoneAudioSource microphone([now] { return std::chrono::milliseconds(now->load()); });
        std::atomic<int> buffers = 0;
        LogCapture log;
        microphone.startCapture([&buffers](const AudioBlock &) { ++buffers; });
        QTRY_VERIFY_WITH_TIMEOUT(buffers >= 3, 30'000);
        // Said from the event loop once the stream runs.
        QTRY_COMPARE(log.count(Logger::Level::Info, Logger::Category::Audio,
                               u"📊 MIC FALLBACK: Input format - Sample rate: 16000.0, Channels: 1"_s),
                     1);
        const QRegularExpression levelLine(u"^🔊 MIC LEVEL: (\\d+\\.\\d{6}) \\(should be > 0\\.001 for speech\\)$"_s);
        auto levels = [&] {
            QList<double> found;
            for (const QString &message : log.messages(Logger::Level::Info, Logger::Category::Audio))
                if (const QRegularExpressionMatch match = levelLine.match(message); match.hasMatch())
                    found.append(match.captured(1).toDouble());
            return found;
        };
        // The first buffer only, while the clock stands.
        QCOMPARE(levels().size(), 1);
        QVERIFY2(levels().first() > 0.001, qPrintable(QString::number(levels().first())));

        now->store(3000);
        const int seen = buffers;
        QTRY_VERIFY_WITH_TIMEOUT(buffers > seen, 30'000);
        QCOMPARE(levels().size(), 1); // 3 s is not past 3 s
        now->store(3001);
        QTRY_COMPARE_WITH_TIMEOUT(levels().size(), 2, 30'000);
        microphone.stopCapture();

        // A new run says its first buffer again.
        buffers = 0;
        microphone.startCapture([&buffers](const AudioBlock &) { ++buffers; });
        QTRY_COMPARE_WITH_TIMEOUT(levels().size(), 3, 30'000);
        microphone.stopCapture();
    }

    void meanLevel_data()
    {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("level");
        QTest::newRow("magnitudes") << QList<float>{0.5f, -0.5f, 0.25f, -0.25f} << 1 << 0.375;
        QTest::newRow("the first channel only") << QList<float>{0.5f, 1.0f, -0.5f, 1.0f} << 2 << 0.5;
        QTest::newRow("no frames") << QList<float>{} << 1 << 0.0;
    }
    void meanLevel()
    {
        QFETCH(QList<float>, samples);
        QFETCH(int, channels);
        QFETCH(double, level);
        QCOMPARE(MicrophoneAudioSource::meanLevel(AudioBlock(samples, 16000, channels)), level);
    }

private:
    PrivatePulseServer m_sound;
};

QTEST_MAIN(MicrophoneAudioSourceTests)
#include "MicrophoneAudioSourceTests.moc"
