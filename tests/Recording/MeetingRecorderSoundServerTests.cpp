/*
 * Runs MeetingRecorder against a private sound server started for each test, with real system
 * audio discovery and a real audio file writer; the backend is the shared fake one. services()
 * starts from the test services and swaps in the desktop's system audio lookup, an input probe,
 * and a file factory that keeps a pointer to the file it made, so a test can poll its frame count.
 * Each test sets up devices on the sound server, starts a recording, waits for frames, stops,
 * waits for the savings, then decodes the saved chunk or reads metadata.json. The whole case is
 * skipped when no private sound server is installed.
 */
#include "Recording/MeetingAudioFileRecorder.h"
#include "Recording/MeetingRecorder.h"
#include "Platform/Audio/AudioInputProbe.h"

#include "BackendTestServer.h"
#include "DecodedAudioFile.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "MeetingTestServices.h"
#include "PrivatePulseServer.h"
#include "TestFiles.h"
#include "WaitForTask.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString contextRoute = u"/meeting/current-context"_s;
// A context reply for task-7 with two participants. init() reinstalls it for each test because
// aLateContextCostsNoAudio replaces it with a held copy.
const QByteArray contextReply = R"({"has_meeting":true,"task_id":"task-7","recording_subtask_id":"sub-7",)"
                                R"("participants":["Anna","Ben"]})";

// Parses a file as a JSON object; an unparsable file gives an empty object, so the contains()
// checks then fail cleanly.
QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(TestFiles::readFile(path)).object();
}

} // namespace

// The meeting recorder on a sound server of the test's own: what it records
// depends on what the server has, and a backend slow to name the meeting's
// context costs none of its audio.
class MeetingRecorderSoundServerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        QVERIFY(m_backend.start());
    }

    // Each test gets a fresh sound server and meetings folder. The audio file pointer is reset so
    // that no check can pass on a file made in an earlier test.
    void init()
    {
        m_sound = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_sound->start(), qPrintable(m_sound->error()));
        m_meetings = std::make_unique<QTemporaryDir>();
        m_audioFile = nullptr;
        m_backend.backend().on("GET", contextRoute, FakeBackend::Reply::json(200, contextReply));
        m_backend.backend().clearRequests();
    }

    void cleanup()
    {
        m_meetings.reset();
        m_sound.reset();
    }

    // No microphone, only speakers (a null output and its monitor) playing a
    // tone: the meeting records what they play.
    void withoutAMicrophoneTheSystemAudioIsRecorded()
    {
        // Removes the microphone, adds an output with its monitor, and plays a tone into that
        // output; the probe must then report no input source.
        QVERIFY(m_sound->removeInput());
        QVERIFY(m_sound->addOutput());
        QVERIFY(m_sound->pactl({u"load-module"_s, u"module-sine"_s, u"sink=kestrin_test_output"_s, u"frequency=1000"_s}));
        QVERIFY(!AudioInputProbe::hasInputSource());

        MeetingRecorder recorder(services());
        LogCapture log;
        QVERIFY(waitForTask(recorder.startRecording(u"Zoom Meeting"_s)));
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Audio,
                           u"No microphone: the meeting records the system audio alone"_s),
                 1);
        const QString folder = recorder.currentMeeting()->folderPath;
        QVERIFY(m_audioFile);
        // The recorder must keep writing frames from the monitor alone. The test waits for at
        // least 3 × 44100 frames, and later expects at least 2.5 s in the decoded file.
        QTRY_VERIFY_WITH_TIMEOUT(m_audioFile->recordedFrames() >= 3 * 44100, 30'000);
        // Only one capture stream is open, so only the system audio is being recorded.
        QCOMPARE(m_sound->recordStreamCount(), 1);
        waitForTask(recorder.stopRecording());
        waitForTask(recorder.whenSavingsDone());

        const DecodedAudioFile audio = DecodedAudioFile::read(QDir(folder).filePath(u"chunk_0.m4a"_s));
        QVERIFY2(audio.error.isEmpty(), qPrintable(audio.error));
        QVERIFY2(audio.seconds() >= 2.5, qPrintable(QString::number(audio.seconds())));
        // A peak above 0.05 shows that the tone, not silence, reached the file.
        QVERIFY2(audio.peak > 0.05f, qPrintable(QString::number(audio.peak)));
    }

    // With both, both are recorded into the one file.
    void withBothTheFileRecordsBoth()
    {
        QVERIFY(m_sound->addMeetingDevices());
        QVERIFY(m_sound->playToneIntoSpeakers(1000));
        MeetingRecorder recorder(services());
        QVERIFY(waitForTask(recorder.startRecording(u"Zoom Meeting"_s)));
        QVERIFY(m_audioFile);
        QTRY_VERIFY_WITH_TIMEOUT(m_audioFile->recordedFrames() >= 44100, 30'000);
        // Two capture streams, one for the microphone and one for the system audio, feed the same
        // file.
        QCOMPARE(m_sound->recordStreamCount(), 2);
        waitForTask(recorder.stopRecording());
        // Stopping must close both streams; QTRY is used because the sound server sees them go
        // asynchronously.
        QTRY_COMPARE(m_sound->recordStreamCount(), 0);
        waitForTask(recorder.whenSavingsDone());
    }

    // The backend names the meeting's task late, or only after the meeting
    // ended: the folder and the audio are there from the start, and the
    // metadata gets the context when it comes.
    void aLateContextCostsNoAudio_data()
    {
        // stopFirst chooses whether the held context reply is released while recording or only
        // after the meeting has stopped.
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("during the meeting") << false;
        QTest::newRow("after the meeting ended") << true;
    }
    void aLateContextCostsNoAudio()
    {
        QFETCH(bool, stopFirst);
        QVERIFY(m_sound->addMeetingDevices());
        QVERIFY(m_sound->playToneIntoMicrophone());
        // A held reply is not sent until releaseHeldReplies(), which leaves the context check
        // pending.
        FakeBackend::Reply held = FakeBackend::Reply::json(200, contextReply);
        held.held = true;
        m_backend.backend().on("GET", contextRoute, held);

        MeetingRecorder recorder(services());
        QVERIFY(waitForTask(recorder.startRecording(u"Zoom Meeting"_s)));
        const QString folder = recorder.currentMeeting()->folderPath;
        const QString metadataPath = QDir(folder).filePath(u"metadata.json"_s);
        // Waits until the context request has actually reached the backend, so the checks below
        // run while it is still unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.backend().requestsTo(contextRoute).size(), 1, 15'000);
        // Unanswered: the audio grows all the same.
        QVERIFY(m_audioFile);
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(u"chunk_0.m4a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(m_audioFile->recordedFrames() >= 2 * 44100, 30'000);
        // The metadata is written at start without waiting for the context, so it exists with
        // status recording and no task id.
        QCOMPARE(readJson(metadataPath).value("status"_L1).toString(), u"recording"_s);
        QVERIFY(!readJson(metadataPath).contains("task_id"_L1));

        if (stopFirst) {
            waitForTask(recorder.stopRecording());
            // The stop finishes while the context reply is still held, so stopping does not wait
            // for the context.
            QVERIFY(!recorder.isStopping());
            // Exactly one reply was held, and it is now sent.
            QCOMPARE(m_backend.backend().releaseHeldReplies(), 1);
        } else {
            QCOMPARE(m_backend.backend().releaseHeldReplies(), 1);
            // The late context is written into the running meeting's metadata, and the status is
            // still recording.
            QTRY_COMPARE_WITH_TIMEOUT(readJson(metadataPath).value("task_id"_L1).toString(), u"task-7"_s, 15'000);
            const QJsonObject recording = readJson(metadataPath);
            QCOMPARE(recording.value("status"_L1).toString(), u"recording"_s);
            QCOMPARE(recording.value("recording_subtask_id"_L1).toString(), u"sub-7"_s);
            QCOMPARE(recording.value("participants"_L1).toArray(), (QJsonArray{u"Anna"_s, u"Ben"_s}));
            QCOMPARE(recorder.currentMeeting()->context->taskId, std::optional<QString>(u"task-7"_s));
            waitForTask(recorder.stopRecording());
        }
        // After saving, the status key is gone and the task id is present in both rows, including
        // the one whose context arrived after the stop.
        waitForTask(recorder.whenSavingsDone());
        const QJsonObject saved = readJson(metadataPath);
        QVERIFY(!saved.contains("status"_L1));
        QCOMPARE(saved.value("task_id"_L1).toString(), u"task-7"_s);
        const DecodedAudioFile audio = DecodedAudioFile::read(QDir(folder).filePath(u"chunk_0.m4a"_s));
        QVERIFY2(audio.seconds() >= 1.5, qPrintable(QString::number(audio.seconds())));
    }

private:
    // The desktop's audio, found on the test's sound server; the test's
    // meetings, clock and backend; no transcriber.
    MeetingRecorder::Services services()
    {
        MeetingRecorder::Services services = meetingTestServices(m_meetings->path());
        services.timers = m_timers.factory();
        // The input probe runs through QtConcurrent::run and is awaited as a future, so it does
        // not run on the calling thread.
        services.requestAudioPermission = []() -> QCoro::Task<bool> {
            QFuture<bool> probing = QtConcurrent::run([] { return AudioInputProbe::hasInputSource(); });
            co_return co_await std::move(probing);
        };
        services.findSystemAudio = MeetingRecorder::Services::desktop().findSystemAudio;
        // The recorder owns the file it makes. m_audioFile is only a pointer for reading frame
        // counts and is valid only while that recorder lives.
        services.makeAudioFile = [this](const MeetingAudioAvailability &heard) {
            auto made = std::make_unique<MeetingAudioFileRecorder>(&MeetingAudioFileRecorder::systemWriter,
                                                                   MeetingAudioFileRecorder::sourcesFor(heard));
            m_audioFile = made.get();
            return made;
        };
        return services;
    }

    BackendTestServer m_backend;
    ManualTimers m_timers;
    std::unique_ptr<PrivatePulseServer> m_sound;
    std::unique_ptr<QTemporaryDir> m_meetings;
    MeetingAudioFileRecorder *m_audioFile = nullptr;
};

QTEST_MAIN(MeetingRecorderSoundServerTests)
#include "MeetingRecorderSoundServerTests.moc"
