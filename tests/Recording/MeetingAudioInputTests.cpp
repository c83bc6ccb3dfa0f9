#include "Recording/MeetingAudioInput.h"

#include "Recording/SystemAudioSource.h"
#include "Platform/Audio/SystemAudioCaptureError.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include <QAtomicInt>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Counts what reaches the input's sink.
struct SinkCount
{
    // Atomic because blocks can reach the sink from a thread other than the test's.
    QAtomicInt buffers = 0;
    MeetingAudioSource::BufferSink sink()
    {
        // Captures this, so the SinkCount must outlive every sink it hands out.
        return [this](const AudioBlock &) { buffers.ref(); };
    }
};

// The microphone as a test feeds it.
struct TestMicrophone
{
    int starts = 0;
    // Holds the sink from the last startCapture and is emptied by stopCapture, so an empty sink
    // means the microphone is stopped.
    MeetingAudioSource::BufferSink sink;

    MeetingAudioInput::SourceFactory factory()
    {
        // Every call makes a new Source, and all of them report to the same TestMicrophone.
        return [this] {
            struct Source : MeetingAudioSource
            {
                TestMicrophone *microphone;
                void startCapture(BufferSink sink) override
                {
                    ++microphone->starts;
                    microphone->sink = std::move(sink);
                }
                void stopCapture() override { microphone->sink = {}; }
            };
            auto source = std::make_unique<Source>();
            source->microphone = this;
            return source;
        };
    }
};

// System audio whose start waits until the test lets it go, then starts
// (and hands a buffer over at once) or throws.
struct HeldSystemAudio
{
    // The test releases this to let a start proceed; the start releases returned when it ends,
    // whether it succeeded or threw.
    QSemaphore release;
    QSemaphore returned;
    QAtomicInt stops = 0;
    // Must be set before the input starts, since the start reads it once it is let go.
    bool fails = false;

    MeetingAudioInput::SourceFactory factory()
    {
        return [this] {
            struct Source : MeetingAudioSource
            {
                HeldSystemAudio *held;
                void startCapture(BufferSink sink) override
                {
                    // Blocks until the test releases it, which happens only after
                    // input.startCapture has returned, so the input must run this start off the
                    // caller's thread.
                    held->release.acquire();
                    if (held->fails) {
                        // Signals before throwing, so the test can wait on returned in either
                        // outcome.
                        held->returned.release();
                        throw SystemAudioCaptureError(SystemAudioCaptureError::Code::deviceUnavailable);
                    }
                    // One block of 160 samples goes to the sink before the start returns; after an
                    // earlier stop, the input must drop it.
                    sink(AudioBlock(QList<float>(160, 0.1f), 16000, 1));
                    held->returned.release();
                }
                void stopCapture() override { held->stops.ref(); }
            };
            auto source = std::make_unique<Source>();
            source->held = this;
            return source;
        };
    }
};

} // namespace

// The meeting's audio: system audio from the sound server where it can be
// recorded, the microphone otherwise; starting never holds the caller.
class MeetingAudioInputTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        m_server = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QVERIFY(m_server->addMeetingDevices());
    }

    // Tears the server down so the next test starts a fresh one.
    void cleanup() { m_server.reset(); }

    void systemAudioFeedsTheSinkAndNoMicrophoneStarts()
    {
        // Gives SystemAudioSource something to capture from the speakers.
        QVERIFY(m_server->playToneIntoSpeakers());
        TestMicrophone microphone;
        int errors = 0;
        SinkCount count;
        MeetingAudioInput input({[] { return std::make_unique<SystemAudioSource>(); }, microphone.factory()},
                                [&errors](const SystemAudioCaptureError &) { ++errors; });
        input.startCapture(count.sink());
        QTRY_VERIFY_WITH_TIMEOUT(count.buffers.loadAcquire() >= 3, 10'000);
        input.stopCapture();
        // The count is taken at stop, then events run for 200 ms; an unchanged count shows nothing
        // arrived after stop.
        const int delivered = count.buffers.loadAcquire();
        QTest::qWait(200);
        QCOMPARE(count.buffers.loadAcquire(), delivered);
        QCOMPARE(microphone.starts, 0);
        QCOMPARE(errors, 0);
        // No record streams left on the server means stopping closed the system-audio stream.
        QCOMPARE(m_server->recordStreamCount(), 0);
    }

    // No sound server: the recorder hears why on its own thread, and the
    // microphone takes over.
    void failedSystemAudioFallsBackToTheMicrophone()
    {
        // The server is stopped, and PULSE_SERVER still points at its address, so
        // SystemAudioSource cannot connect.
        m_server->stop();
        ScopedEnv deadServer("PULSE_SERVER", m_server->address().toUtf8());
        TestMicrophone microphone;
        QList<SystemAudioCaptureError::Code> codes;
        QList<QThread *> threads;
        SinkCount count;
        MeetingAudioInput input({[] { return std::make_unique<SystemAudioSource>(); }, microphone.factory()},
                                [&](const SystemAudioCaptureError &error) {
                                    codes.append(error.code());
                                    threads.append(QThread::currentThread());
                                });
        input.startCapture(count.sink());
        QTRY_COMPARE_WITH_TIMEOUT(microphone.starts, 1, 10'000);
        QCOMPARE(codes, QList{SystemAudioCaptureError::Code::audioComponentUnavailable});
        QCOMPARE(threads, QList{QThread::currentThread()});
        // Pushing through the sink the input handed the microphone reaches the input's sink
        // synchronously, so the count is 1 at once.
        microphone.sink(AudioBlock(QList<float>(160, 0.1f), 16000, 1));
        QCOMPARE(count.buffers.loadAcquire(), 1);
        input.stopCapture();
        // Stopping the input stopped the microphone, which cleared its sink.
        QVERIFY(!microphone.sink);
    }

    // A stop while the system audio is still starting: whatever the start
    // ends in, the sink hears nothing, the microphone stays off, and a
    // started capture is stopped.
    void stopWhileStartingSilencesEverything_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("stops");
        // A start that succeeds late has to be stopped once; a start that fails late leaves
        // nothing to stop.
        QTest::newRow("the start succeeds late") << false << 1;
        QTest::newRow("the start fails late") << true << 0;
    }
    void stopWhileStartingSilencesEverything()
    {
        QFETCH(bool, fails);
        QFETCH(int, stops);
        HeldSystemAudio systemAudio;
        systemAudio.fails = fails;
        TestMicrophone microphone;
        int errors = 0;
        SinkCount count;
        {
            MeetingAudioInput input({systemAudio.factory(), microphone.factory()},
                                    [&errors](const SystemAudioCaptureError &) { ++errors; });
            input.startCapture(count.sink());
            // Stops while the system-audio start is still held on the semaphore.
            input.stopCapture();
            systemAudio.release.release();
            // Waits up to 10 s for the held start to finish, in either outcome.
            QVERIFY(systemAudio.returned.tryAcquire(1, 10'000));
            QTRY_COMPARE_WITH_TIMEOUT(systemAudio.stops.loadAcquire(), stops, 10'000);
            // Whatever the start posted back is handled by now.
            QCoreApplication::processEvents();
        }
        // Checked after the input is destroyed: the late block was dropped, the microphone was
        // never started, and the late failure reported no error.
        QCOMPARE(count.buffers.loadAcquire(), 0);
        QCOMPARE(microphone.starts, 0);
        QCOMPARE(errors, 0);
    }

private:
    std::unique_ptr<PrivatePulseServer> m_server;
};

QTEST_GUILESS_MAIN(MeetingAudioInputTests)
#include "MeetingAudioInputTests.moc"
