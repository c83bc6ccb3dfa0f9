/*
 * Tests SystemAudioCapture, which records the monitor of a private PulseAudio server's default
 * output and passes 16 kHz mono buffers to a single handler. BufferLog records each buffer's
 * arrival time, frame count, format, energy and thread, and notices whether two calls ever ran at
 * once. The tests fit the frame rate, check that a second start and anything after a stop reach no
 * handler, map failed starts to thrown SystemAudioCaptureError codes, bound a start against a
 * server that does not answer, and count the log lines that LogCapture sees.
 */
#include "Platform/Audio/SystemAudioCapture.h"

#include "Foundation/Logging/Logger.h"
#include "LogCapture.h"
#include "Platform/Audio/SoundServerClientFactory.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What reached a handler: when each buffer came, its size and format, the
// tone's energy, and whether two calls ever overlapped.
class BufferLog
{
public:
    SystemAudioCapture::BufferHandler handler()
    {
        return [this](const AudioBlock &buffer) {
            // Setting the flag to 1 returns its old value; anything other than 0 means another
            // call is still inside, and the flag is cleared with a release store as the call ends.
            const bool overlapping = m_inHandler.fetchAndStoreOrdered(1) != 0;
            // Sum of squares over all samples, from which the test derives the RMS.
            double squares = 0;
            for (qsizetype i = 0; i < buffer.sampleCount(); ++i)
                squares += double(buffer.constData()[i]) * buffer.constData()[i];
            {
                const QMutexLocker lock(&m_mutex);
                m_overlapped = m_overlapped || overlapping;
                m_threads.insert(QThread::currentThread());
                // Time is counted from when the log was made; only the differences between
                // arrivals are ever used.
                m_arrivals.append({m_clock.nsecsElapsed(), buffer.frameCount(), buffer.sampleRate(),
                                   buffer.channelCount(), squares});
            }
            m_inHandler.storeRelease(0);
        };
    }

    struct Arrival
    {
        qint64 nanoseconds;
        qsizetype frames;
        int sampleRate;
        int channelCount;
        double squares;
    };

    QList<Arrival> arrivals() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_arrivals;
    }
    qsizetype count() const { return arrivals().size(); }
    // Seconds from the first buffer to the last.
    double span() const
    {
        const QList<Arrival> all = arrivals();
        // Zero until two buffers have arrived, so a wait on the span keeps waiting.
        return all.size() < 2 ? 0 : double(all.last().nanoseconds - all.first().nanoseconds) / 1e9;
    }
    bool overlapped() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_overlapped;
    }
    QSet<QThread *> threads() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_threads;
    }

private:
    mutable QMutex m_mutex;
    // Started as the log is built, before any capture begins.
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    QAtomicInt m_inHandler = 0;
    bool m_overlapped = false;
    QSet<QThread *> m_threads;
    QList<Arrival> m_arrivals;
};

// The failure failedStartSaysWhy sets up; noOutput needs no setup, because the server init()
// starts has no outputs.
enum class Setup { deadSocket, noOutput, noClientModule };

} // namespace

// Lets Setup serve as a column type for QTest data.
Q_DECLARE_METATYPE(Setup)

// Capture of what the computer plays, against a sound server of the test's
// own whose default output, "speakers", plays nowhere.
class SystemAudioCaptureTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        m_server = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }

    void cleanup() { m_server.reset(); }

    // The server hands the monitor over at the transcriber's format, so
    // each sample of the output comes once: about 16 000 frames a second,
    // carrying the tone's energy.
    void toneInSpeakersArrivesOnceAtSixteenKilohertz()
    {
        QVERIFY(m_server->addMeetingDevices());
        QVERIFY(m_server->playToneIntoSpeakers());
        BufferLog log;
        SystemAudioCapture capture;
        capture.startCapture(log.handler());
        QVERIFY(capture.isCapturing());
        // A start-up lump would skew the rate: measure from half a second on.
        QTRY_VERIFY_WITH_TIMEOUT(log.span() >= 3.5, 10'000);
        capture.stopCapture();

        // Frames received against time, fitted by least squares, so a buffer
        // handed over late on a busy machine moves the rate little.
        const QList<BufferLog::Arrival> arrivals = log.arrivals();
        // The slope of frames against seconds is the rate: covariance over variance. For (1.0 s,
        // 16 000) and (2.0 s, 32 000), the means are 1.5 and 24 000, the covariance is 8000 and
        // the variance 0.5, which gives 16 000 frames a second.
        QList<QPair<double, double>> points; // seconds, frames so far
        qsizetype framesSoFar = 0;
        qsizetype frames = 0;
        double squares = 0;
        for (const BufferLog::Arrival &arrival : arrivals) {
            framesSoFar += arrival.frames;
            const double seconds = double(arrival.nanoseconds - arrivals.first().nanoseconds) / 1e9;
            // Skipped buffers still add to framesSoFar; that only shifts every point by the same
            // amount, which leaves the slope unchanged.
            if (seconds < 0.5)
                continue;
            points.append({seconds, double(framesSoFar)});
            // Frames and energy are summed only after the first half second, for the RMS.
            frames += arrival.frames;
            squares += arrival.squares;
        }
        double meanSeconds = 0;
        double meanFrames = 0;
        for (const auto &[seconds, count] : points) {
            meanSeconds += seconds / double(points.size());
            meanFrames += count / double(points.size());
        }
        double covariance = 0;
        double variance = 0;
        for (const auto &[seconds, count] : points) {
            covariance += (seconds - meanSeconds) * (count - meanFrames);
            variance += (seconds - meanSeconds) * (seconds - meanSeconds);
        }
        const double framesPerSecond = covariance / variance;
        // Within 5 % of 16 000 frames a second.
        QVERIFY2(framesPerSecond > 15'200 && framesPerSecond < 16'800,
                 qPrintable(u"%1 frames a second"_s.arg(framesPerSecond)));
        // The tone, not silence.
        const double rms = std::sqrt(squares / double(frames));
        QVERIFY2(rms > 0.05, qPrintable(u"RMS %1"_s.arg(rms)));
        for (const BufferLog::Arrival &arrival : arrivals) {
            QCOMPARE(arrival.sampleRate, 16000);
            QCOMPARE(arrival.channelCount, 1);
        }
        // One worker of the capture's own, never the test's thread, one buffer at a time.
        QCOMPARE(log.threads().size(), 1);
        QVERIFY(!log.threads().contains(QThread::currentThread()));
        QVERIFY(!log.overlapped());
    }

    void secondStartKeepsTheFirstHandlerAndNothingFollowsStop()
    {
        QVERIFY(m_server->addMeetingDevices());
        QVERIFY(m_server->playToneIntoSpeakers());
        LogCapture lines;
        BufferLog first;
        BufferLog second;
        SystemAudioCapture capture;
        // A second start while capturing leaves the first handler in place: the second gets
        // nothing and only one start is logged.
        capture.startCapture(first.handler());
        capture.startCapture(second.handler());
        QTRY_VERIFY_WITH_TIMEOUT(first.count() >= 3, 10'000);
        capture.stopCapture();
        QVERIFY(!capture.isCapturing());
        const qsizetype delivered = first.count();
        // The server goes on playing; nothing of it may reach a handler now.
        QTest::qWait(300);
        QCOMPARE(first.count(), delivered);
        QCOMPARE(second.count(), 0);
        // The stop also closed the stream on the server.
        QCOMPARE(m_server->recordStreamCount(), 0);
        QCOMPARE(lines.count(Logger::Level::Info, Logger::Category::Audio,
                             u"✅ System audio capture started (output monitor)"_s),
                 1);
        QCOMPARE(lines.count(Logger::Level::Info, Logger::Category::Audio, u"🛑 System audio capture stopped"_s), 1);
    }

    void failedStartSaysWhy_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<SystemAudioCaptureError::Code>("code");
        using Code = SystemAudioCaptureError::Code;
        QTest::newRow("no sound server") << Setup::deadSocket << Code::audioComponentUnavailable;
        QTest::newRow("no client library") << Setup::noClientModule << Code::audioComponentUnavailable;
        QTest::newRow("no output, so no monitor") << Setup::noOutput << Code::deviceUnavailable;
    }
    void failedStartSaysWhy()
    {
        QFETCH(Setup, setup);
        ScopedEnv environment;
        // Left null unless a missing client module is wanted.
        std::shared_ptr<const SoundServerClient> client;
        if (setup == Setup::deadSocket) {
            // The server is stopped, but PULSE_SERVER still points at its address, where nothing
            // answers any more.
            m_server->stop();
            environment.set("PULSE_SERVER", m_server->address().toUtf8());
        } else if (setup == Setup::noClientModule) {
            client = SoundServerClientFactory::create(QDir::tempPath() + u"/no-such-module.so"_s);
        }
        // A server without outputs is what init() started.

        LogCapture lines;
        BufferLog log;
        SystemAudioCapture capture(client);
        try {
            capture.startCapture(log.handler());
            QFAIL("the start did not throw");
        } catch (const SystemAudioCaptureError &error) {
            // startCapture throws, and the code must match the row's code column.
            QTEST(error.code(), "code");
        }
        QVERIFY(!capture.isCapturing());
        // A stop after a failed start is allowed and logs nothing: no line at all mentions system
        // audio capture.
        capture.stopCapture();
        QCOMPARE(log.count(), 0);
        QCOMPARE(lines.linesContaining(u"System audio capture"_s), QStringList());
        if (setup == Setup::noOutput)
            QCOMPARE(m_server->recordStreamCount(), 0);
    }

    // A server that never answers: the start gives up in bounded time.
    void silentServerEndsTheStart()
    {
        QVERIFY(m_server->addMeetingDevices());
        // The paused server accepts the connection but never answers it, so only the 300 ms given
        // as the second argument ends the start, with status 0.
        QVERIFY(m_server->pause());
        BufferLog log;
        SystemAudioCapture capture(nullptr, 300ms);
        try {
            capture.startCapture(log.handler());
            QFAIL("the start did not throw");
        } catch (const SystemAudioCaptureError &error) {
            QCOMPARE(error.code(), SystemAudioCaptureError::Code::unableToStart);
            QCOMPARE(error.status(), 0);
        }
        QVERIFY(!capture.isCapturing());
        // The server is resumed before the test ends, and cleanup() resets it afterwards.
        QVERIFY(m_server->resume());
    }

    // The reasons the sound server gives, as the meeting recorder hears them;
    // the server's own code goes along only where no case fits.
    void errorsFollowTheServersReason_data()
    {
        using Reason = AudioCaptureSession::Failure::Reason;
        using Code = SystemAudioCaptureError::Code;
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<Code>("code");
        QTest::addColumn<int>("status");
        // Every reason except other maps to its own code with status 0; only other carries the
        // server's 17 through as the status.
        QTest::newRow("no server") << Reason::noServer << Code::audioComponentUnavailable << 0;
        QTest::newRow("no default output or monitor") << Reason::noSuchSource << Code::deviceUnavailable << 0;
        QTest::newRow("format refused") << Reason::formatRefused << Code::converter << 0;
        QTest::newRow("access refused") << Reason::accessRefused << Code::noPermission << 0;
        QTest::newRow("anything else") << Reason::other << Code::unableToStart << 17;
    }
    void errorsFollowTheServersReason()
    {
        QFETCH(AudioCaptureSession::Failure::Reason, reason);
        AudioCaptureSession::Failure failure;
        failure.reason = reason;
        failure.serverCode = 17;
        // errorFor is static and needs no capture or server, so only the failure decides the
        // error.
        const SystemAudioCaptureError error = SystemAudioCapture::errorFor(failure);
        QTEST(error.code(), "code");
        QTEST(error.status(), "status");
    }

    // The server quitting ends the audio, not the capture: only a stop does.
    void serverGoingAwayEndsTheBuffers()
    {
        QVERIFY(m_server->addMeetingDevices());
        QVERIFY(m_server->playToneIntoSpeakers());
        LogCapture lines;
        BufferLog log;
        SystemAudioCapture capture;
        capture.startCapture(log.handler());
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= 1, 10'000);
        // Losing the server logs a single ended line, yet the capture counts as capturing until
        // stopCapture() is called, which then logs the stop once.
        m_server->stop();
        QTRY_COMPARE_WITH_TIMEOUT(lines.linesContaining(u"❌ System audio capture ended: "_s).size(), 1, 10'000);
        QVERIFY(capture.isCapturing());
        capture.stopCapture();
        QVERIFY(!capture.isCapturing());
        QCOMPARE(lines.count(Logger::Level::Info, Logger::Category::Audio, u"🛑 System audio capture stopped"_s), 1);
    }

    void stopOnANewCaptureDoesNothing()
    {
        LogCapture lines;
        SystemAudioCapture capture;
        // A capture that was never started stops without logging anything.
        capture.stopCapture();
        QVERIFY(!capture.isCapturing());
        QCOMPARE(lines.lines(), QStringList());
    }

private:
    std::unique_ptr<PrivatePulseServer> m_server;
};

QTEST_GUILESS_MAIN(SystemAudioCaptureTests)
#include "SystemAudioCaptureTests.moc"
