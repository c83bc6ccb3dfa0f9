#include "Recording/ContinuousRecorder.h"
#include "Recording/MicrophoneHandover.h"
#include "Recording/MeetingAudioFileRecorder.h"
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/MeetingRecorderControl.h"
#include "Recording/PendingMeetingUploads.h"
#include "Transcription/BackendTranscriber.h"
#include "Features/Meetings/UI/CustomNotificationManager.h"
#include "Features/Meetings/UI/CustomNotificationView.h"
#include "Features/Meetings/UI/CustomNotificationWindow.h"
#include "Foundation/System/SharedInstance.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"
#include "Platform/X11/X11DisplayFactory.h"

#include "BackendTestServer.h"
#include "DecodedAudioFile.h"
#include "FakeSpeechService.h"
#include "ManualTimers.h"
#include "NotificationRecorder.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"
#include "TestFiles.h"
#include "TestWindowProcess.h"
#include "WaitForTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(TestFiles::readFile(path)).object();
}

const QString contextRoute = u"/meeting/current-context"_s;
const QString diarizationRoute = u"/meeting/upload-for-diarization"_s;
const QString uploadRoute = u"/storage/recordings/upload"_s;
const QString completedRoute = u"/meeting/completed"_s;

const QByteArray diarizedReply =
    R"({"success":true,"transcript_id":"tr-9","full_text":"We ship on Friday.","audio_duration":4,)"
    R"("utterances":[{"speaker":"A","text":"We ship on Friday.","start":1200,"end":2500}]})";
// The tones: what the microphone hears, and what the computer plays.
constexpr int microphoneTone = 440;
constexpr int speakersTone = 1000;

// The pitch and strength of what reached the speech service (16-bit little-
// endian mono at 16 kHz): zero crossings a second halved, and the RMS.
struct HeardTone
{
    double frequency = 0;
    double rms = 0;
};

HeardTone heardTone(const QList<QByteArray> &frames)
{
    const QByteArray pcm = frames.join();
    const qsizetype count = pcm.size() / 2;
    if (count < 2)
        return {};
    double energy = 0;
    qsizetype crossings = 0;
    qint16 previous = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const auto sample = qint16(quint16(quint8(pcm[2 * i])) | quint16(quint8(pcm[2 * i + 1])) << 8);
        energy += double(sample) * sample;
        if (i > 0 && (previous < 0) != (sample < 0))
            ++crossings;
        previous = sample;
    }
    return {crossings / 2.0 / (double(count) / 16000.0), std::sqrt(energy / double(count)) / 32768.0};
}

const QString diarizedText = u"# Diarized Transcript\n\nTranscript ID: tr-9\nDuration: 0:04\n\n---\n\n"
                             u"[00:01] **A**: We ship on Friday.\n\n"_s;

} // namespace

// One meeting from start to end, as a user meets it: a browser window whose
// title says it is a meeting, the popup offering to record it, Record, the
// meeting's words heard and transcribed, the window closed, and the
// meeting's folder saved. Real windows, popup, sound server (a tone played
// into its microphone), audio file, transcriber (against the tests' speech
// service) and notifications over D-Bus; only the clock is the test's.
class MeetingEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!PrivatePulseServer::isInstalled())
            QSKIP("No private sound server: install Debian's pulseaudio and pulseaudio-utils");
        QVERIFY2(m_sound.start(), qPrintable(m_sound.error()));
        QVERIFY(m_sound.addMeetingDevices());
        QVERIFY(m_sound.playToneIntoMicrophone(microphoneTone));
        QVERIFY(m_sound.playToneIntoSpeakers(speakersTone));
        QVERIFY(m_notifications.isRegistered());
        QVERIFY(m_backend.start());
        m_backend.backend().on("POST", u"/transcribe/token"_s, FakeBackend::Reply::json(200, FakeSpeechService::tokenReply()));
        m_backend.backend().on(
            "POST", u"/meeting/generate-summary"_s,
            FakeBackend::Reply::json(200, QJsonDocument(QJsonObject{{u"success"_s, true},
                                                                    {u"summary"_s, u"## Summary\nShipping on Friday."_s}})
                                              .toJson(QJsonDocument::Compact)));
        // The backend knows the meeting, labels its speakers and keeps its recording.
        m_backend.backend().on(
            "GET", contextRoute,
            FakeBackend::Reply::json(200, R"({"has_meeting":true,"task_id":"task-7","recording_subtask_id":"sub-7",)"
                                          R"("meeting_title":"Weekly","participants":["Anna","Ben"]})"));
        answerUploads(200);
        m_speech.setBeginOnConnect(true);
        QVERIFY(m_speech.start());
        m_socketUrl = std::make_unique<ScopedEnv>("TRANSCRIPTION_SOCKET_URL", m_speech.socketUrl().toUtf8());
        // The always-on microphone: the desktop's, its chunks kept in the
        // test's folder, long enough that no chunk ends on its own here.
        m_continuousRecorder.emplace([folder = m_data.path()] {
            ContinuousRecorder::Services services = ContinuousRecorder::Services::desktop();
            services.dataFolder = folder;
            services.requestAudioPermission = []() -> QCoro::Task<bool> { co_return true; };
            services.chunkDuration = 600;
            return std::make_unique<ContinuousRecorder>(std::move(services));
        });
    }

    void aMeetingWindowBecomesASavedMeeting()
    {
        // The microphone is being recorded when the meeting comes.
        ContinuousRecorder &continuous = ContinuousRecorder::shared();
        QVERIFY(waitForTask(continuous.startRecording()));
        // Some of the microphone is on disk (a fragment every two seconds).
        const QString chunk = continuous.currentChunkPath();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(chunk).size() > 4096, 15'000);

        ManualTimers timers;
        MeetingRecorder::Services services = MeetingRecorder::Services::desktop();
        services.makeTranscriber = BackendTranscriber::factory();
        services.requestAudioPermission = []() -> QCoro::Task<bool> { co_return true; };
        services.meetingsRoot = m_meetings.path();
        services.timers = timers.factory();
        // The meeting's file is a capture of its own, which a busy machine
        // may start a little after the speech service's.
        MeetingAudioFileRecorder *audioFile = nullptr;
        services.makeAudioFile = [&audioFile](const MeetingAudioAvailability &heard) {
            auto made = std::make_unique<MeetingAudioFileRecorder>(&MeetingAudioFileRecorder::systemWriter,
                                                                   MeetingAudioFileRecorder::sourcesFor(heard));
            audioFile = made.get();
            return made;
        };
        MeetingRecorder recorder(std::move(services));
        // The meeting pauses the microphone and hands it back, as the shell joins them.
        const auto handover = std::make_shared<MicrophoneHandover>(&recorder, &continuous);
        recorder.setMicrophoneHandover(handover);
        continuous.setMicrophoneHandover(handover);
        MeetingRecorderControl control(recorder);
        std::unique_ptr<WindowList> windows(WindowListFactory::create(nullptr));
        QVERIFY2(windows->isAvailable(), qPrintable(windows->unavailableReason()));
        CustomNotificationManager popups(timers.factory(), X11DisplayFactory::shared());
        MeetingDetector::Services detection;
        detection.windows = windows.get();
        detection.recorder = &control;
        detection.timers = timers.factory();
        detection.clock = [&timers] { return timers.now(); };
        MeetingDetector detector(detection);
        detector.setNotificationPresenter(&popups);

        TestWindowProcess meetingWindow;
        QVERIFY2(meetingWindow.start({u"--title"_s, u"Weekly meeting - Google Chrome"_s, u"--wm-class"_s,
                                      u"chrome,Google-chrome"_s}),
                 qPrintable(meetingWindow.error()));

        // Noticed, confirmed, offered.
        timers.advance(MeetingDetector::firstPassDelay);
        timers.advance(MeetingDetector::confirmationDelay);
        CustomNotificationWindow *popup = popups.currentNotification();
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QTest::mouseClick(popup->view()->recordButton(), Qt::LeftButton);
        QTRY_VERIFY(recorder.isRecording());
        QCOMPARE(recorder.currentMeetingTitle(), u"Weekly meeting"_s);

        // The meeting stopped the always-on microphone at once; its last
        // chunk goes out beside the meeting, which does not wait for it, and
        // is deleted.
        QVERIFY(!continuous.isRecording());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.backend().requestsTo(uploadRoute).size(), 1, 30'000);
        const QList<FakeBackend::Request> uploads = m_backend.backend().requestsTo(uploadRoute);
        QCOMPARE(uploads.first().part(u"recording_mode"_s).bytes, "continuous");
        QVERIFY(uploads.first().part(u"audio_file"_s).bytes.size() > 0);
        QTRY_COMPARE(m_backend.backend().requestsTo(contextRoute).size(), 1);
        QTRY_VERIFY(QDir(continuous.chunkFolder()).entryList({u"chunk_*"_s}, QDir::Files).isEmpty());

        // The microphone's tone reaches the speech service, which answers
        // with what was said.
        QTRY_COMPARE_WITH_TIMEOUT(m_speech.connectionCount(), 1, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(m_speech.connection().audioBytes() >= 3 * 16000 * 2, 20'000);
        // What it heard is what the computer played, not the microphone.
        const HeardTone heard = heardTone(m_speech.connection().binaryFrames);
        QVERIFY2(std::abs(heard.frequency - speakersTone) < 50, qPrintable(QString::number(heard.frequency)));
        QVERIFY2(heard.rms > 0.05, qPrintable(QString::number(heard.rms)));
        m_speech.sendTurn(0, u"We ship on Friday."_s, true);
        QTRY_COMPARE(recorder.fullTranscript(), u"We ship on Friday."_s);
        m_speech.sendTurn(1, u"Thanks everyone."_s, true);
        QTRY_COMPARE(recorder.fullTranscript(), u"We ship on Friday. Thanks everyone."_s);
        const QString folder = recorder.currentMeeting()->folderPath;
        QVERIFY(audioFile);
        QTRY_VERIFY_WITH_TIMEOUT(audioFile->recordedFrames() >= 3 * 44100, 20'000);

        // Closing the meeting's window ends the recording.
        QVERIFY2(meetingWindow.closeWindow(), qPrintable(meetingWindow.error()));
        timers.advance(MeetingDetector::detectionInterval);
        QTRY_VERIFY(!recorder.isRecording());
        QTRY_VERIFY(!recorder.isStopping());
        // The always-on microphone records again, as before the meeting.
        QTRY_VERIFY_WITH_TIMEOUT(continuous.isRecording(), 15'000);
        waitForTask(recorder.whenSavingsDone());

        const QJsonObject metadata = readJson(QDir(folder).filePath(u"metadata.json"_s));
        QCOMPARE(metadata.value("app"_L1).toString(), u"Google Meet"_s);
        QVERIFY(!metadata.contains("status"_L1));
        QVERIFY(metadata.value("duration"_L1).toDouble() > 0);
        QCOMPARE(metadata.value("hasSummary"_L1).toBool(), true);

        const DecodedAudioFile audio = DecodedAudioFile::read(QDir(folder).filePath(u"chunk_0.m4a"_s));
        QVERIFY2(audio.error.isEmpty(), qPrintable(audio.error));
        QCOMPARE(audio.sampleRate, 44100);
        QCOMPARE(audio.channelCount, 2);
        QVERIFY2(audio.seconds() >= 2.5, qPrintable(QString::number(audio.seconds())));
        QVERIFY(audio.peak > 0.05f);
        QVERIFY(!audio.isFragmented());

        // Every word said is in the raw transcript; the summary stands in
        // for the transcript until the speakers are told apart.
        const QString raw = QString::fromUtf8(TestFiles::readFile(QDir(folder).filePath(u"raw_transcript.txt"_s)));
        QVERIFY2(raw.contains(u"We ship on Friday."_s) && raw.contains(u"Thanks everyone."_s), qPrintable(raw));
        QCOMPARE(TestFiles::readFile(QDir(folder).filePath(u"summary.txt"_s)), "## Summary\nShipping on Friday.");

        // The backend heard of it in order: the context at the start, then,
        // once saved, the audio for its speakers, the recording with the
        // labelled transcript, and the report against the start's task.
        QCOMPARE(meetingRoutesSent(), (QStringList{contextRoute, diarizationRoute, uploadRoute, completedRoute}));
        QCOMPARE(QString::fromUtf8(TestFiles::readFile(QDir(folder).filePath(u"transcript.txt"_s))), diarizedText);
        QCOMPARE(QString::fromUtf8(TestFiles::readFile(QDir(folder).filePath(u"transcript_diarized.txt"_s))), diarizedText);
        const QByteArray audioBytes = TestFiles::readFile(QDir(folder).filePath(u"chunk_0.m4a"_s));
        QCOMPARE(m_backend.backend().requestsTo(diarizationRoute).first().part(u"audio_file"_s).bytes, audioBytes);
        const FakeBackend::Request recording = meetingUploads().first();
        QCOMPARE(recording.part(u"audio_file"_s).bytes, audioBytes);
        QCOMPARE(QString::fromUtf8(recording.part(u"transcript_file"_s).bytes), diarizedText);
        QCOMPARE(recording.part(u"start_time"_s).bytes, metadata.value("startTime"_L1).toString().toUtf8());
        QCOMPARE(recording.part(u"end_time"_s).bytes, metadata.value("endTime"_L1).toString().toUtf8());
        QCOMPARE(metadata.value("task_id"_L1).toString(), u"task-7"_s);
        const QJsonObject report = m_backend.backend().requestsTo(completedRoute).first().jsonBody();
        QCOMPARE(report.value("task_id"_L1).toString(), u"task-7"_s);
        QCOMPARE(report.value("recording_subtask_id"_L1).toString(), u"sub-7"_s);
        QCOMPARE(report.value("participants"_L1).toArray(), (QJsonArray{u"Anna"_s, u"Ben"_s}));
        QCOMPARE(report.value("summary"_L1).toString(), u"## Summary\nShipping on Friday."_s);
        QCOMPARE(report.value("transcript_path"_L1).toString(), folder);
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));

        QTRY_VERIFY(m_notifications.summaries().contains(u"Recording Stopped"_s));
        QTRY_VERIFY(m_notifications.summaries().contains(u"Meeting Saved"_s));
        waitForTask(continuous.stopRecording());
    }

    // The backend is away when the meeting ends: everything waits in the
    // folder, and the next start of the program sends it.
    void uploadsWaitForTheNextStart()
    {
        m_backend.backend().clearRequests();
        answerUploads(503);
        QString folder;
        {
            MeetingRecorder recorder(recorderServices());
            QVERIFY(waitForTask(recorder.startRecording(u"Zoom Meeting"_s)));
            folder = recorder.currentMeeting()->folderPath;
            waitForTask(recorder.stopRecording());
            waitForTask(recorder.whenSavingsDone());
        }
        const QJsonObject pending = readJson(QDir(folder).filePath(u".pending.json"_s));
        QCOMPARE(pending.value("pending"_L1).toArray(),
                 (QJsonArray{u"diarization"_s, u"recording_upload"_s, u"completion_report"_s}));
        // A failed diarization holds the recording back no longer.
        QCOMPARE(meetingRoutesSent(), (QStringList{contextRoute, diarizationRoute, uploadRoute}));

        // The next start: a new recorder on the same meetings.
        m_backend.backend().clearRequests();
        answerUploads(200);
        MeetingRecorder restarted(recorderServices());
        QCOMPARE(waitForTask(restarted.recoverUnfinishedMeetings()), 0);
        waitForTask(restarted.pendingUploads().runAll());
        QCOMPARE(meetingRoutesSent(), (QStringList{diarizationRoute, uploadRoute, completedRoute}));
        QCOMPARE(m_backend.backend().requestsTo(completedRoute).first().jsonBody().value("task_id"_L1).toString(),
                 u"task-7"_s);
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(u".pending.json"_s)));
    }

private:
    void answerUploads(int status)
    {
        FakeBackend &backend = m_backend.backend();
        if (status != 200) {
            for (const QString &route : {diarizationRoute, uploadRoute, completedRoute})
                backend.on("POST", route, FakeBackend::Reply::text(status, "unavailable"));
            return;
        }
        backend.on("POST", diarizationRoute, FakeBackend::Reply::json(200, diarizedReply));
        backend.on("POST", uploadRoute, FakeBackend::Reply::json(200, R"({"success":true,"recording_id":"rec-1"})"));
        backend.on("POST", completedRoute, FakeBackend::Reply::json(200, "{}"));
    }

    // The meeting's requests in order, without the always-on microphone's chunks.
    QStringList meetingRoutesSent()
    {
        QStringList routes;
        for (const FakeBackend::Request &request : m_backend.backend().requests())
            if (QStringList{contextRoute, diarizationRoute, uploadRoute, completedRoute}.contains(request.path)
                && !isContinuousChunk(request))
                routes.append(request.path);
        return routes;
    }

    QList<FakeBackend::Request> meetingUploads()
    {
        QList<FakeBackend::Request> uploads = m_backend.backend().requestsTo(uploadRoute);
        uploads.removeIf([](const FakeBackend::Request &request) { return isContinuousChunk(request); });
        return uploads;
    }

    static bool isContinuousChunk(const FakeBackend::Request &request)
    {
        return request.path == uploadRoute && request.part(u"recording_mode"_s).bytes == "continuous";
    }

    // The desktop's audio and audio file, the test's meetings and clock; no transcriber.
    MeetingRecorder::Services recorderServices()
    {
        MeetingRecorder::Services services = MeetingRecorder::Services::desktop();
        services.makeTranscriber = {};
        services.requestAudioPermission = []() -> QCoro::Task<bool> { co_return true; };
        services.meetingsRoot = m_meetings.path();
        services.timers = m_timers.factory();
        return services;
    }

    ManualTimers m_timers;
    PrivatePulseServer m_sound;
    NotificationRecorder m_notifications;
    BackendTestServer m_backend;
    FakeSpeechService m_speech;
    std::unique_ptr<ScopedEnv> m_socketUrl;
    QTemporaryDir m_meetings;
    QTemporaryDir m_data;
    // The program's continuous recorder, as the shell owns it, made at its first use.
    std::optional<SharedInstance<ContinuousRecorder>::Owner> m_continuousRecorder;
};

QTEST_MAIN(MeetingEndToEndTests)
#include "MeetingEndToEndTests.moc"
