/*
 * Tests for MeetingAudioFileRecorder against a PrivatePulseServer that is started once for the
 * whole run, with meeting devices added and a tone played into its microphone, so each recording
 * has audible content. Each test writes into its own QTemporaryDir and drives the recorder through
 * start, recordedFrames, flushToDisk, whenCapturing and stop. It then checks the result by
 * decoding the file with DecodedAudioFile. stop and whenCapturing return coroutine tasks, which
 * waitForTask runs to their bool result. The killed-recorder test starts a helper binary as a
 * separate process, reads its "recorded" lines, kills it, and recovers the file with a writer from
 * AudioFileWriterFactory.
 */
#include "DecodedAudioFile.h"
#include "Recording/MeetingAudioFileRecorder.h"
#include "LogCapture.h"
#include "PrivatePulseServer.h"
#include "WaitForTask.h"
#include "Platform/AudioEncoding/UnavailableAudioFileWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

// The meeting's audio file recorded from the default input of a sound
// server of the test's own, whose microphone hears a tone: it plays back
// for as long as it was recorded, and a recorder killed mid-meeting leaves
// a file that plays up to its last fragment and can be finalised.
namespace {

// Seconds become frame counts by multiplying, so 5 * rate is five seconds' worth of frames for the
// thresholds below.
constexpr qint64 rate = AudioFileWriter::sampleRate;
// Read and write for the owner only: the recorder's file must carry these permissions from start,
// after stop and after recovery.
constexpr auto userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

} // namespace

class MeetingAudioFileRecorderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every test, so a missing pulseaudio skips the whole run and a failed server
    // start fails it.
    void initTestCase()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        // Kept in m_server so the server and its tone stay up for every test that follows.
        m_server = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QVERIFY(m_server->addMeetingDevices());
        QVERIFY(m_server->playToneIntoMicrophone());
    }

    void recordsWhatTheMicrophoneHears()
    {
        // A fresh folder per test keeps chunk_0.m4a from existing beforehand, which start would
        // refuse.
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        MeetingAudioFileRecorder recorder;
        QVERIFY(recorder.start(path));
        QVERIFY(recorder.isRecording());
        // Checked right after start, before any audio is written, so the file never exists with
        // wider permissions.
        QCOMPARE(QFile::permissions(path), userOnly);
        // Paced by the audio itself: 5 s of it.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedFrames() >= 5 * rate, 30'000);
        QVERIFY(waitForTask(recorder.stop()));
        QVERIFY(!recorder.isRecording());

        const DecodedAudioFile decoded = DecodedAudioFile::read(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QCOMPARE(decoded.codec, u"aac"_s);
        QCOMPARE(decoded.sampleRate, 44100);
        QCOMPARE(decoded.channelCount, 2);
        // Allows half a second either way around the 5 s that the frame count reached before stop.
        QVERIFY2(std::abs(decoded.seconds() - 5) <= 0.5, qPrintable(QString::number(decoded.seconds())));
        // A peak above 0.05 shows the tone reached the file rather than silence.
        QVERIFY2(decoded.peak > 0.05f, qPrintable(QString::number(decoded.peak)));
        QVERIFY(!decoded.isFragmented());
        QCOMPARE(QFile::permissions(path), userOnly);
    }

    void fragmentsAreOnDiskWhileRecording()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        MeetingAudioFileRecorder recorder;
        QVERIFY(recorder.start(path));
        // Waits for 3 s so that at least one whole 2 s fragment has been taken in before
        // flushToDisk.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedFrames() >= 3 * rate, 30'000);
        recorder.flushToDisk();
        // The first 2 s fragment is out once the worker gets to it.
        QTRY_VERIFY_WITH_TIMEOUT(DecodedAudioFile::read(path).seconds() >= 1.9, 10'000);
        QVERIFY(DecodedAudioFile::read(path).isFragmented());
        QVERIFY(waitForTask(recorder.stop()));
        // stop finalises the file, so it is no longer fragmented afterwards.
        QVERIFY(!DecodedAudioFile::read(path).isFragmented());
    }

    void refusesToStart_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("writerAvailable");
        QTest::addColumn<QString>("logged");
        // The first row checks only the log prefix, because the text after it comes from the
        // system writer; the second expects the unavailable writer's message in full.
        QTest::newRow("on a file that exists") << true << true << u"Failed to start audio recording: "_s;
        QTest::newRow("without an encoder") << false << false << u"Failed to start audio recording: no encoder here"_s;
    }
    void refusesToStart()
    {
        QFETCH(bool, fileExists);
        QFETCH(bool, writerAvailable);
        QFETCH(QString, logged);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        if (fileExists) {
            QFile existing(path);
            // Opening for writing creates an empty file at the path the recorder will be given.
            QVERIFY(existing.open(QIODevice::WriteOnly));
        }
        AudioFileWriterSource source = &MeetingAudioFileRecorder::systemWriter;
        if (!writerAvailable)
            source = [] { return std::make_unique<UnavailableAudioFileWriter>(u"no encoder here"_s); };
        LogCapture log;
        MeetingAudioFileRecorder recorder(source);
        QVERIFY(!recorder.start(path));
        QVERIFY(!recorder.isRecording());
        QVERIFY2(!log.linesContaining(logged).isEmpty(), qPrintable(log.lines().join(u'\n')));
        // A refused start leaves the file system as it was: an existing file is not removed, and
        // no new file is created.
        QCOMPARE(QFile::exists(path), fileExists);
        // After a failed start there is no recording, so stop resolves to false.
        QVERIFY(!waitForTask(recorder.stop()));
    }

    void oneRecordingAtATime()
    {
        QTemporaryDir folder;
        MeetingAudioFileRecorder recorder;
        QVERIFY(recorder.start(folder.filePath(u"first.m4a"_s)));
        // A second start while one is running is refused without creating its file.
        QVERIFY(!recorder.start(folder.filePath(u"second.m4a"_s)));
        QVERIFY(!QFile::exists(folder.filePath(u"second.m4a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedFrames() > 0, 30'000);
        QVERIFY(waitForTask(recorder.stop()));
        // And the next one after the stop.
        QVERIFY(recorder.start(folder.filePath(u"second.m4a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedFrames() > 0, 30'000);
        QVERIFY(waitForTask(recorder.stop()));
    }

    // A caller can wait for the sound server's first answer; once stopped,
    // or never started, there is nothing to wait for.
    void saysWhenCaptureBegins()
    {
        QTemporaryDir folder;
        MeetingAudioFileRecorder recorder;
        // Before any start, whenCapturing resolves to false at once.
        QVERIFY(!waitForTask(recorder.whenCapturing()));
        QVERIFY(recorder.start(folder.filePath(u"chunk_0.m4a"_s)));
        QVERIFY(waitForTask(recorder.whenCapturing()));
        // Asking again after capture began still resolves to true.
        QVERIFY(waitForTask(recorder.whenCapturing()));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedFrames() > 0, 30'000);
        QVERIFY(waitForTask(recorder.stop()));
        QVERIFY(recorder.start(folder.filePath(u"chunk_1.m4a"_s)));
        // Stopped before the server answered: no capture.
        QCoro::Task<bool> capturing = recorder.whenCapturing();
        waitForTask(recorder.stop());
        QVERIFY(!waitForTask(std::move(capturing)));
    }

    void aKilledRecorderLeavesAPlayableFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        QProcess child;
        // The helper binary sits next to the test executable and takes the output path as its only
        // argument.
        child.setProgram(QCoreApplication::applicationDirPath() + u"/kestrin_meeting_audio_child"_s);
        child.setArguments({path});
        // The child's stderr goes straight to the test output, while stdout stays readable for its
        // "recorded" lines.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

        // 6 s of audio gone into the recorder, by its own count.
        qint64 recorded = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // QTRY re-evaluates this lambda on each poll; it drains every complete line and
                // keeps the latest count.
                while (child.canReadLine()) {
                    const QByteArray line = child.readLine().trimmed();
                    // mid(9) skips the nine characters of "recorded ", leaving the frame count.
                    if (line.startsWith("recorded "))
                        recorded = line.mid(9).toLongLong();
                }
                // Also ends the wait if the child has died, so the next check reports that instead
                // of timing out.
                return recorded >= 6 * rate || child.state() != QProcess::Running;
            }(),
            30'000);
        QCOMPARE(child.state(), QProcess::Running);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());

        const DecodedAudioFile left = DecodedAudioFile::read(path);
        QVERIFY2(left.error.isEmpty(), qPrintable(left.error));
        // Only fragments written before the kill are expected to play, so at least 3 s of the 6 s
        // recorded is required.
        QVERIFY2(left.seconds() >= 3, qPrintable(QString::number(left.seconds())));
        QVERIFY(left.isFragmented());

        const auto writer = AudioFileWriterFactory::create();
        // recover rewrites the fragmented file in place, at the same path.
        QVERIFY2(writer->recover(path), qPrintable(writer->errorString()));
        const DecodedAudioFile recovered = DecodedAudioFile::read(path);
        QVERIFY2(recovered.error.isEmpty(), qPrintable(recovered.error));
        QVERIFY(!recovered.isFragmented());
        QCOMPARE(recovered.sampleRate, 44100);
        QCOMPARE(recovered.channelCount, 2);
        // Recovery must keep the playable length, within 0.05 s.
        QVERIFY2(std::abs(recovered.seconds() - left.seconds()) < 0.05,
                 qPrintable(QString::number(recovered.seconds()) + u" after "_s + QString::number(left.seconds())));
        QVERIFY(recovered.peak > 0.05f);
        QCOMPARE(QFile::permissions(path), userOnly);
    }

private:
    // Owned by the test object, so the server lives until the whole run ends.
    std::unique_ptr<PrivatePulseServer> m_server;
};

QTEST_GUILESS_MAIN(MeetingAudioFileRecorderTests)
#include "MeetingAudioFileRecorderTests.moc"
