/*
 * Drives AudioCapture against a PulseAudio server that init() starts afresh for each test and
 * cleanup() tears down. Handlers run on the capture's own thread, so every collector locks before
 * touching what it kept, while the test watches the started, failed and interrupted signals with
 * QSignalSpy. The tests cover the format and timing of blocks, the reuse of storage from released
 * blocks, recording an output's monitor, failed starts reported as no device, stopping and
 * starting again, and a server that disappears mid-stream.
 */
#include "Platform/Audio/AudioCapture.h"

#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include <QMutex>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Keeps what the capture thread hands over.
class BlockCollector
{
public:
    // Captures this; every test declares the collector before the capture, so the capture is
    // destroyed first.
    AudioCapture::BlockHandler handler()
    {
        return [this](const AudioBlock &block) {
            const QMutexLocker lock(&m_mutex);
            m_blocks.append(block);
        };
    }
    QList<AudioBlock> blocks() const
    {
        const QMutexLocker lock(&m_mutex);
        // Returns a copy made under the lock, so the test can go through it while more blocks keep
        // arriving.
        return m_blocks;
    }
    qsizetype count() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_blocks.size();
    }

private:
    mutable QMutex m_mutex;
    QList<AudioBlock> m_blocks;
};

// The largest absolute sample over every channel; an empty block gives 0.
float loudestSample(const AudioBlock &block)
{
    const float *samples = block.constData();
    float loudest = 0;
    for (qsizetype i = 0; i < block.sampleCount(); ++i)
        loudest = std::max(loudest, std::abs(samples[i]));
    return loudest;
}

AudioCaptureSettings settingsFor(const QString &source, int sampleRate, int channelCount)
{
    AudioCaptureSettings settings;
    settings.source = source;
    settings.sampleRate = sampleRate;
    settings.channelCount = channelCount;
    settings.streamName = QStringLiteral("Test capture");
    return settings;
}

} // namespace

// The capture layer against a PulseAudio server of the test's own whose
// default input plays a sine wave.
class AudioCaptureTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A missing server binary skips the test rather than failing it.
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        m_server = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }

    void cleanup() { m_server.reset(); }

    // The server converts, so each block already has the asked format:
    // dictation's 16 kHz mono, and the 44.1 kHz stereo of recordings.
    void blocksComeInTheAskedFormat_data()
    {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channelCount");
        QTest::newRow("dictation: 16 kHz mono") << 16000 << 1;
        QTest::newRow("recording: 44.1 kHz stereo") << 44100 << 2;
    }
    void blocksComeInTheAskedFormat()
    {
        QFETCH(int, sampleRate);
        QFETCH(int, channelCount);
        BlockCollector collector;
        AudioCapture capture(settingsFor(AudioCaptureSettings::defaultInput, sampleRate, channelCount));
        QSignalSpy started(&capture, &AudioCapture::started);
        QSignalSpy failed(&capture, &AudioCapture::failed);
        capture.start(collector.handler());
        // Active as soon as start() returns, but running only once the started signal has come.
        QVERIFY(capture.isActive());
        QVERIFY(started.wait(5000));
        QVERIFY(capture.isRunning());
        // Two blocks at least, so that a second block exists whose start time can be checked.
        QTRY_VERIFY_WITH_TIMEOUT(collector.count() >= 2, 5000);
        capture.stop();
        QVERIFY(failed.isEmpty());

        const QList<AudioBlock> blocks = collector.blocks();
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const AudioBlock &block = blocks.at(i);
            QCOMPARE(block.sampleRate(), sampleRate);
            QCOMPARE(block.channelCount(), channelCount);
            // Whole blocks, except the frames handed over at the stop.
            if (i + 1 < blocks.size())
                QCOMPARE(block.frameCount(), 4096);
            else
                QVERIFY(block.frameCount() > 0 && block.frameCount() <= 4096);
        }
        // Start times are in microseconds: block 1 follows 4096 frames, so at 16 kHz it starts at
        // 4096·1 000 000 / 16000 = 256 000, and at 44.1 kHz at 92 879 once rounded down; qint64
        // keeps 4 096 000 000 from overflowing an int.
        QCOMPARE(blocks.at(1).startTime(), qint64(4096) * 1'000'000 / sampleRate);
        // The sine wave, not silence, and within full scale.
        const float loudest = loudestSample(blocks.first());
        QVERIFY2(loudest > 0.01f && loudest <= 1.0f, qPrintable(QString::number(loudest)));
    }

    // A block let go of lends its storage to a later block, so a recording
    // does not map and unmap fresh pages for each; a block still held keeps
    // its samples untouched.
    void aReleasedBlocksStorageIsReusedAndAHeldOneIsNot()
    {
        // Shared between the capture thread's handler and the test, always under the mutex.
        struct Seen
        {
            QMutex mutex;
            QList<AudioBlock> held;
            QList<QList<float>> heldCopies;
            QList<const float *> released;
        } seen;
        AudioCapture capture(settingsFor(AudioCaptureSettings::defaultInput, 44100, 2));
        QSignalSpy started(&capture, &AudioCapture::started);
        capture.start([&seen](const AudioBlock &block) {
            const QMutexLocker lock(&seen.mutex);
            // The first two blocks are kept alive; every later one is let go when the handler
            // returns, with only its address recorded.
            if (seen.held.size() < 2) {
                seen.held.append(block);
                // A copy of its own, to compare with at the end.
                seen.heldCopies.append(QList<float>(block.constData(), block.constData() + block.sampleCount()));
            } else {
                seen.released.append(block.constData());
            }
        });
        QVERIFY(started.wait(5000));
        // Ten released blocks give storage enough turns to come back around.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&seen] {
                const QMutexLocker lock(&seen.mutex);
                return seen.released.size() >= 10;
            }(),
            10000);
        capture.stop();

        const QMutexLocker lock(&seen.mutex);
        const QSet<const float *> distinct(seen.released.cbegin(), seen.released.cend());
        // Ten or more released blocks fit in at most three distinct buffers, so storage was handed
        // on rather than made new each time.
        QVERIFY2(distinct.size() <= 3, qPrintable(QString::number(distinct.size())));
        for (qsizetype i = 0; i < seen.held.size(); ++i) {
            // No held block's buffer was handed to a later block, and what it holds still matches
            // the copy taken when it arrived.
            QVERIFY(!distinct.contains(seen.held.at(i).constData()));
            QCOMPARE(seen.held.at(i).samples(), seen.heldCopies.at(i));
        }
    }

    // What the default output plays can be recorded too (system audio).
    void theOutputsMonitorIsASource()
    {
        // The server starts without an output, so there is no monitor until one is added.
        QVERIFY(m_server->addOutput());
        BlockCollector collector;
        AudioCapture capture(settingsFor(AudioCaptureSettings::defaultOutputMonitor, 16000, 1));
        QSignalSpy started(&capture, &AudioCapture::started);
        capture.start(collector.handler());
        QVERIFY(started.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(collector.count() >= 1, 5000);
    }

    // Nothing to record from counts as refused access; the stream is closed.
    void noInputIsRefusedAccess_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no input device") << QStringLiteral("no input");
        QTest::newRow("unknown source") << QStringLiteral("unknown source");
        QTest::newRow("no sound server") << QStringLiteral("no server");
    }
    void noInputIsRefusedAccess()
    {
        QFETCH(QString, situation);
        // Each row takes away something different: the input device, a source with a name that
        // exists nowhere, or the server itself.
        QString source = AudioCaptureSettings::defaultInput;
        ScopedEnv environment;
        if (situation == u"no input")
            QVERIFY(m_server->removeInput());
        else if (situation == u"unknown source")
            source = QStringLiteral("kestrin_no_such_input");
        else
            environment.set("PULSE_SERVER", "unix:/nonexistent/kestrin/native");

        BlockCollector collector;
        AudioCapture capture(settingsFor(source, 16000, 1));
        QSignalSpy started(&capture, &AudioCapture::started);
        QSignalSpy failed(&capture, &AudioCapture::failed);
        capture.start(collector.handler());
        // The failure comes later, through the signal, and it comes exactly once.
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.size(), 1);
        const auto error = failed.first().first().value<AudioCaptureError>();
        QVERIFY2(error.isNoDevice(), qPrintable(error.description()));
        QVERIFY(!capture.isActive());
        QVERIFY(started.isEmpty());
        QCOMPARE(collector.count(), 0);
        // Even after a failed start, no record stream is left open on the server.
        QCOMPARE(m_server->recordStreamCount(), 0);
    }

    // Stop closes the stream on the server, and no block follows it.
    void stopClosesTheStream()
    {
        BlockCollector collector;
        AudioCapture capture(settingsFor(AudioCaptureSettings::defaultInput, 16000, 1));
        QSignalSpy started(&capture, &AudioCapture::started);
        capture.start(collector.handler());
        QVERIFY(started.wait(5000));
        QCOMPARE(m_server->recordStreamCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(collector.count() >= 1, 5000);

        // stop() completes before returning: the capture is idle and the server already has no
        // stream when it is asked straight after.
        capture.stop();
        const qsizetype blocksAtStop = collector.count();
        QVERIFY(!capture.isActive());
        QVERIFY(!capture.isRunning());
        QCOMPARE(m_server->recordStreamCount(), 0);
        // A 400 ms wait gives any late block time to arrive; none may.
        QTest::qWait(400);
        QCOMPARE(collector.count(), blocksAtStop);

        // The same capture opens again.
        capture.start(collector.handler());
        QVERIFY(started.wait(5000));
        QCOMPARE(m_server->recordStreamCount(), 1);
    }

    // A server that goes away ends the open stream, which says so once.
    void aVanishingServerInterrupts()
    {
        BlockCollector collector;
        AudioCapture capture(settingsFor(AudioCaptureSettings::defaultInput, 16000, 1));
        QSignalSpy started(&capture, &AudioCapture::started);
        QSignalSpy failed(&capture, &AudioCapture::failed);
        QSignalSpy interrupted(&capture, &AudioCapture::interrupted);
        capture.start(collector.handler());
        QVERIFY(started.wait(5000));

        // Stopping the server mid-stream is reported once, as interrupted and not as failed, and
        // leaves the capture inactive.
        m_server->stop();
        QVERIFY(interrupted.wait(5000));
        QCOMPARE(interrupted.size(), 1);
        QVERIFY(failed.isEmpty());
        QVERIFY(!capture.isActive());
    }

private:
    std::unique_ptr<PrivatePulseServer> m_server;
};

QTEST_GUILESS_MAIN(AudioCaptureTests)
#include "AudioCaptureTests.moc"
