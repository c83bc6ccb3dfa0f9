/*
 * Runs one meeting recording at a time and hands it to MeetingSaver when it stops. startRecording
 * checks which audio can be heard, makes the folder, asks the backend for context in the
 * background, starts the audio file and streaming transcription, and writes the initial metadata.
 * stop drains the transcriber, closes the audio, collects the transcript and starts the saving.
 * Flags refuse overlapping starts and stops, m_session drops words from ended sessions,
 * m_metadataWriting keeps metadata writes in order, and m_savingsInFlight lets quitting wait.
 * recoverUnfinishedMeetings saves folders a previous run left marked as recording.
 */
#include "Recording/MeetingRecorder.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "Recording/MeetingAudioFile.h"
#include "Recording/MeetingAudioFileRecorder.h"
#include "Recording/MeetingAudioSource.h"
#include "Recording/MeetingContextManager.h"
#include "Recording/MeetingFolder.h"
#include "Recording/MeetingMetadata.h"
#include "Recording/MicrophoneHandover.h"
#include "Recording/PendingMeetingUploads.h"
#include "Recording/SoundSettingsLauncher.h"
#include "Recording/TranscriptOverlay.h"
#include "Transcription/BackendTranscriber.h"
#include "Transcription/TranscriptManager.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Foundation/System/SharedInstance.h"
#include "KestrinShared/API/AccessTokenProvider.h"
#include "Platform/Audio/AudioInputProbe.h"
#include "Platform/Audio/SystemAudioCaptureError.h"
#include "Platform/AudioEncoding/AudioFileWriterFactory.h"
#include "Utilities/Alerts/LoggedAlertPresenter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QPromise>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace {

// A meeting rebuilt from a folder's metadata, with its end time estimated from the folder's files.
struct UnfinishedMeeting
{
    MeetingRecord record;
    QDateTime endTime;
};

// Folders whose metadata still says "recording", other than `skipFolder`.
QList<UnfinishedMeeting> findUnfinished(const QString &root, const QString &skipFolder)
{
    QList<UnfinishedMeeting> found;
    // Only real directories are scanned, never links, in name order, which for names made by
    // MeetingFolder::create follows their start minute.
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &folder : folders) {
        // skipFolder is the folder of the recording now running, which is legitimately still
        // marked as recording.
        if (folder.absoluteFilePath() == skipFolder)
            continue;
        const std::optional<QJsonObject> metadata = MeetingMetadata::read(folder.absoluteFilePath());
        if (!metadata || metadata->value("status"_L1).toString() != "recording"_L1)
            continue;
        UnfinishedMeeting meeting;
        // A missing id gets a fresh upper-case UUID, in the same form startRecording makes.
        meeting.record.id = metadata->value("id"_L1).toString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        meeting.record.title = MeetingFolder::formatMeetingTitle(folder.fileName());
        meeting.record.app = metadata->value("app"_L1).toString(u"Meeting"_s);
        // A missing or unparsable startTime gives an invalid date, which is replaced below.
        meeting.record.startTime = QDateTime::fromString(metadata->value("startTime"_L1).toString(), Qt::ISODate);
        meeting.record.folderPath = folder.absoluteFilePath();
        // The context its start was given, as the start wrote it down.
        meeting.record.context = MeetingMetadata::contextOf(*metadata);
        // A missing user id becomes an empty string, which the saving treats as nobody signed in.
        meeting.record.userId = metadata->value(MeetingMetadata::userIdKey).toString();
        // The meeting ended when its files last changed.
        QDateTime newest = meeting.record.startTime;
        // Hidden files are included, so a file such as ".pending.json" counts toward the end time
        // too.
        const QFileInfoList files = QDir(folder.absoluteFilePath()).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
        for (const QFileInfo &file : files)
            if (!newest.isValid() || file.lastModified() > newest)
                newest = file.lastModified();
        // An unparsable start falls back to the newest file's time. Start and end then coincide,
        // and with no files both stay invalid.
        if (!meeting.record.startTime.isValid())
            meeting.record.startTime = newest;
        meeting.endTime = newest;
        found.append(meeting);
    }
    return found;
}

} // namespace

MeetingRecorder::Services MeetingRecorder::Services::desktop()
{
    Services services;
    services.makeTranscriber = BackendTranscriber::factory();
    // The audio file recorder gets only the sources that the start found audible.
    services.makeAudioFile = [](const MeetingAudioAvailability &heard) {
        return std::make_unique<MeetingAudioFileRecorder>(&MeetingAudioFileRecorder::systemWriter,
                                                          MeetingAudioFileRecorder::sourcesFor(heard));
    };
    services.audioDevices = MeetingAudioInput::Devices::desktop();
    services.requestAudioPermission = [] { return PermissionCenter::shared().microphoneAllowed(); };
    // One round trip to the sound server, off the GUI thread.
    services.findSystemAudio = []() -> QCoro::Task<bool> {
        QFuture<bool> probing = QtConcurrent::run([] { return AudioInputProbe::hasOutputMonitor(); });
        co_return co_await std::move(probing);
    };
    services.meetingsRoot = MeetingFolder::defaultRoot();
    services.timers = QtOneShotTimer::factory();
    services.now = [] { return QDateTime::currentDateTime(); };
    services.alerts = std::make_shared<LoggedAlertPresenter>();
    services.openSoundSettings = [] { SoundSettingsLauncher::launch(); };
    services.recoverAudio = [](const QString &path) { return AudioFileWriterFactory::create()->recover(path); };
    services.saving = MeetingSaver::Services::desktop();
    return services;
}

MeetingRecorder &MeetingRecorder::shared()
{
    // An instance registered with SharedInstance wins; otherwise a function-local static built
    // with the desktop services is used.
    if (MeetingRecorder *owned = SharedInstance<MeetingRecorder>::owned())
        return *owned;
    static MeetingRecorder unowned(Services::desktop());
    return unowned;
}

MeetingRecorder::MeetingRecorder(QObject *parent)
    : MeetingRecorder(Services::desktop(), parent)
{
}

MeetingRecorder::MeetingRecorder(Services services, QObject *parent)
    : QObject(parent)
    , m_services(withDefaults(std::move(services)))
    , m_contextManager(new MeetingContextManager(this))
    , m_pendingUploads(new PendingMeetingUploads(
          {m_services.meetingsRoot, m_services.timers, m_contextManager, m_services.signedInUserId}, this))
    , m_saver(savingServices())
    , m_backupTimer(m_services.timers())
    , m_durationTimer(m_services.timers())
{
}

MeetingRecorder::Services MeetingRecorder::withDefaults(Services services)
{
    if (!services.timers)
        services.timers = QtOneShotTimer::factory();
    if (!services.now)
        services.now = [] { return QDateTime::currentDateTime(); };
    // One clock for the start and the saving.
    services.saving.now = services.now;
    if (!services.alerts)
        services.alerts = std::make_shared<LoggedAlertPresenter>();
    if (services.meetingsRoot.isEmpty())
        services.meetingsRoot = MeetingFolder::defaultRoot();
    if (!services.signedInUserId)
        services.signedInUserId = &AccessTokenProvider::sharedSignedInUserId;
    return services;
}

MeetingSaver::Services MeetingRecorder::savingServices() const
{
    MeetingSaver::Services saving = m_services.saving;
    if (!saving.sendUploads)
        saving.sendUploads = [uploads = QPointer<PendingMeetingUploads>(m_pendingUploads)](QString folder) -> QCoro::Task<> {
            if (!uploads)
                co_return;
            QCoro::Task<> sending = uploads->run(folder);
            co_await std::move(sending);
        };
    return saving;
}

MeetingRecorder::~MeetingRecorder()
{
    // Capture is stopped only while a transcription runs; otherwise the source was never started.
    if (m_activeSource && m_isTranscribing)
        m_activeSource->stopCapture();
}

void MeetingRecorder::setAlertPresenter(std::shared_ptr<AlertPresenter> alerts)
{
    // A null presenter restores the logging one, so m_services.alerts is never empty when an alert
    // is shown.
    m_services.alerts = alerts ? std::move(alerts) : std::make_shared<LoggedAlertPresenter>();
}

QString MeetingRecorder::formatMeetingTitle(const QString &folderName)
{
    return MeetingFolder::formatMeetingTitle(folderName);
}

QString MeetingRecorder::appFromTitle(const QString &meetingTitle)
{
    // Case-insensitive substring tests in a fixed order: "Zoom Meeting" gives Zoom because "zoom"
    // is tested before "meet".
    const QString title = meetingTitle.toLower();
    if (title.contains("zoom"_L1))
        return u"Zoom"_s;
    if (title.contains("meet"_L1) || title.contains("google"_L1))
        return u"Google Meet"_s;
    if (title.contains("teams"_L1))
        return u"Teams"_s;
    return u"Meeting"_s;
}

QCoro::Task<bool> MeetingRecorder::startRecording(QString meetingTitle)
{
    if (m_isStopping) {
        KLOG_WARNING(Audio, u"Previous recording is still stopping, please wait"_s);
        co_return false;
    }
    if (m_isRecording || m_isStarting) {
        KLOG_WARNING(Audio, u"Already recording a meeting"_s);
        co_return false;
    }
    // Both flags are set before the first co_await, so a second call made while this one waits is
    // refused. The scope guard clears them on every exit path, but only if the recorder still
    // exists.
    m_isStarting = true;
    m_startPending = true;
    const QPointer<MeetingRecorder> self(this);
    const auto finishStarting = qScopeGuard([self] {
        if (self) {
            self->m_isStarting = false;
            self->m_startPending = false;
        }
    });

    // Asked before anything is touched: a meeting nothing can be heard of
    // leaves the always-on microphone as it was.
    QCoro::Task<MeetingAudioAvailability> finding = findAudio();
    const MeetingAudioAvailability heard = co_await std::move(finding);
    // The recorder can be destroyed during any await, so each resume checks self before touching
    // members.
    if (!self)
        co_return false;
    if (!heard.any()) {
        KLOG_ERROR(Audio, u"Audio permission not granted"_s);
        KLOG_ERROR(Audio, u"No microphone and no system audio to record: the meeting is not recorded"_s);
        showNoAudioNotice();
        co_return false;
    }
    if (!heard.microphone)
        KLOG_INFO(Audio, u"No microphone: the meeting records the system audio alone"_s);
    else if (!heard.systemAudio)
        KLOG_INFO(Audio, u"No system audio: the meeting records the microphone alone"_s);

    // Paired with meetingEnded at the end of stop, which runs only when not quitting.
    if (m_microphone)
        m_microphone->meetingStarts();

    const QDateTime start = m_services.now();
    // A failed folder does not stop the recording: the meeting then runs without a transcript
    // file, an audio file or metadata, and is not saved.
    const std::optional<QString> folder = MeetingFolder::create(m_services.meetingsRoot, start);
    MeetingRecord meeting;
    meeting.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The title comes from the folder's name; a "_2" suffix does not change it, because only the
    // leading timestamp is parsed.
    meeting.title = folder ? formatMeetingTitle(QFileInfo(*folder).fileName()) : formatMeetingTitle(start.toString(u"yyyy-MM-dd_HH-mm"_s));
    meeting.app = appFromTitle(meetingTitle);
    meeting.startTime = start;
    meeting.folderPath = folder.value_or(QString());
    // With nobody signed in, userId stays empty.
    meeting.userId = m_services.signedInUserId().value_or(QString());
    m_meetingTitle = meetingTitle;
    m_spokenTranscript.clear();
    setCurrentMeeting(meeting);

    // This meeting's context is what this check gets, none when it failed:
    // a context kept from an earlier meeting is never this one's. The
    // backend may take its time; the meeting is recorded meanwhile.
    KLOG_INFO(Audio, u"🔥 MEETING_DEBUG: Step 1 - Meeting started, calling backend for context"_s);
    // The promise's future is kept in m_context for stop to pass to the saving. fillInContext
    // fulfils it with the answer, or with nothing when the check failed.
    auto arrival = std::make_shared<QPromise<std::optional<MeetingContext>>>();
    arrival->start();
    m_context = arrival->future();
    fillInContext(meeting.id, arrival);

    if (folder) {
        m_transcriptManager = std::make_unique<TranscriptManager>(*folder);
        if (m_services.makeAudioFile) {
            m_audioFile = m_services.makeAudioFile(heard);
            const QString audioPath = QDir(*folder).filePath(MeetingFolder::audioFile);
            // If the audio file fails to start, it is dropped and the meeting keeps only its
            // transcript.
            if (m_audioFile && m_audioFile->start(audioPath)) {
                KLOG_INFO(Audio, u"Audio recording started for diarization: "_s + audioPath);
            } else {
                KLOG_ERROR(Audio, u"Failed to start audio recording: the audio file did not open"_s);
                m_audioFile.reset();
            }
        } else {
            KLOG_INFO(Audio, u"No audio file was handed to the recorder: the meeting keeps its transcript only"_s);
        }
    }

    // Leaves m_isTranscribing false when there is no audio source or no transcriber; the meeting
    // is then recorded without captured audio.
    startBackendStreaming();
    if (!m_isTranscribing)
        KLOG_INFO(Meeting, u"Meeting started (this build captures no meeting audio)"_s);
    m_startPending = false;
    setRecording(true);
    if (m_isTranscribing && m_overlay)
        m_overlay->showOverlay();
    // Both timers re-arm themselves only while m_isRecording holds, and stop cancels them.
    scheduleBackup();
    scheduleDurationStep();

    if (folder) {
        // With the context when it came already; else it is added when it comes.
        const MeetingRecord current = m_currentMeeting.value_or(meeting);
        const QByteArray metadata = MeetingMetadata::toBytes(MeetingMetadata::initial(current, current.context));
        const QString path = QDir(*folder).filePath(MeetingFolder::metadataFile);
        QFuture<void> before = m_metadataWriting;
        // Each metadata write first waits, on its worker thread, for the write before it, so
        // writes land in the order they were queued. m_metadataWriting always holds the latest
        // write.
        QFuture<void> writing = QtConcurrent::run([before, path, metadata]() mutable {
            before.waitForFinished();
            if (const std::optional<QString> failure = MeetingFolder::writeAtomically(path, metadata))
                KLOG_ERROR(Audio, u"Failed to create initial metadata: "_s + *failure);
            else
                KLOG_INFO(Audio, u"Created initial metadata.json"_s);
        });
        m_metadataWriting = writing;
        // Returns only after the initial metadata is on disk. A failed write is only logged and
        // still yields true.
        co_await std::move(writing);
        if (!self)
            co_return false;
    }
    KLOG_INFO(Audio, u"Meeting recording started"_s);
    KLOG_DEBUG(Meeting, u"Meeting title: "_s + meetingTitle);
    co_return true;
}

QCoro::Task<MeetingAudioAvailability> MeetingRecorder::findAudio()
{
    const QPointer<MeetingRecorder> self(this);
    MeetingAudioAvailability heard;
    // The microphone counts as available when no permission check is provided. System audio counts
    // as absent unless a probe says otherwise.
    heard.microphone = true;
    if (m_services.requestAudioPermission) {
        QCoro::Task<bool> asking = m_services.requestAudioPermission();
        heard.microphone = co_await std::move(asking);
        // If the recorder is gone after the permission answer, the system-audio probe is skipped.
        if (!self)
            co_return heard;
    }
    if (m_services.findSystemAudio) {
        QCoro::Task<bool> finding = m_services.findSystemAudio();
        heard.systemAudio = co_await std::move(finding);
    }
    co_return heard;
}

void MeetingRecorder::showNoAudioNotice()
{
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = u"Meeting Not Recorded"_s;
    request.message = u"Kestrin found no microphone and no sound output to record the meeting from.\n"
                      u"Connect or switch on a microphone or speakers (or choose them in your sound settings), "
                      u"then start the recording again."_s;
    request.buttons = {u"Open Sound Settings"_s, u"OK"_s};
    const QPointer<MeetingRecorder> self(this);
    m_services.alerts->present(request, [self](int button) {
        // Button 0 is "Open Sound Settings"; "OK" does nothing.
        if (self && button == 0 && self->m_services.openSoundSettings)
            self->m_services.openSoundSettings();
    });
}

QCoro::Task<> MeetingRecorder::fillInContext(QString meetingId,
                                             std::shared_ptr<QPromise<std::optional<MeetingContext>>> arrival)
{
    const QPointer<MeetingRecorder> self(this);
    QCoro::Task<std::optional<MeetingContext>> checking = m_contextManager->checkCurrentMeetingContext();
    const std::optional<MeetingContext> context = co_await std::move(checking);
    // The promise is fulfilled before the self check, so a saving waiting on it finishes even when
    // the recorder is gone or the answer is empty.
    arrival->addResult(context);
    arrival->finish();
    if (!self)
        co_return;
    KLOG_INFO(Audio, u"🔥 MEETING_DEBUG: Step 2 - Backend context call completed"_s);
    // A stopped meeting takes its context from `arrival` when it is saved.
    if (!context || !m_currentMeeting || m_currentMeeting->id != meetingId)
        co_return;
    m_currentMeeting->context = context;
    Q_EMIT currentMeetingChanged();
    if (m_currentMeeting->folderPath.isEmpty())
        co_return;
    const QByteArray metadata = MeetingMetadata::toBytes(MeetingMetadata::initial(*m_currentMeeting, context));
    const QString path = QDir(m_currentMeeting->folderPath).filePath(MeetingFolder::metadataFile);
    // After any write still running: the newer metadata lands last.
    QFuture<void> before = m_metadataWriting;
    m_metadataWriting = QtConcurrent::run([before, path, metadata]() mutable {
        before.waitForFinished();
        if (const std::optional<QString> failure = MeetingFolder::writeAtomically(path, metadata))
            KLOG_ERROR(Audio, u"Failed to add the meeting context to metadata.json: "_s + *failure);
        else
            KLOG_INFO(Audio, u"Meeting context added to metadata.json"_s);
    });
}

void MeetingRecorder::startBackendStreaming()
{
    // An injected m_audioSource is preferred. Otherwise a MeetingAudioInput is built when the
    // configured devices include system audio or a microphone.
    m_activeSource = m_audioSource;
    if (!m_activeSource && (m_services.audioDevices.systemAudio || m_services.audioDevices.microphone)) {
        const QPointer<MeetingRecorder> self(this);
        m_audioInput = std::make_unique<MeetingAudioInput>(m_services.audioDevices,
                                                           [self](const SystemAudioCaptureError &error) {
                                                               if (self)
                                                                   self->handleSystemAudioCaptureError(error);
                                                           });
        m_activeSource = m_audioInput.get();
    }
    if (!m_activeSource)
        return;
    if (!m_transcriber && m_services.makeTranscriber) {
        m_transcriber = m_services.makeTranscriber();
        KLOG_INFO(Audio, u"Using backend transcription"_s);
    }
    if (!m_transcriber)
        return;
    KLOG_INFO(Audio, u"🎤 Starting Backend streaming transcription..."_s);
    // Each start gets a new session number. The callbacks carry it, so words from an earlier
    // session are ignored.
    const quint64 session = ++m_session;
    const QPointer<MeetingRecorder> self(this);
    m_transcriber->startStreaming(
        [self, session](const QString &text) {
            if (self)
                self->onFinalTranscript(session, text);
        },
        [self, session](const QString &text) {
            if (self)
                self->onInterimTranscript(session, text);
        },
        true, true);
    // Captured as a raw pointer for the capture callback; stop stops capture before m_transcriber
    // can change.
    Transcriber *transcriber = m_transcriber.get();
    m_isTranscribing = true;
    // The capture may call from its own thread; the transcriber queues.
    m_activeSource->startCapture([transcriber](const AudioBlock &buffer) { transcriber->sendAudioBuffer(buffer); });
}

void MeetingRecorder::handleSystemAudioCaptureError(const SystemAudioCaptureError &error)
{
    // Said once per run of the program, whatever comes later.
    if (m_hasShownSystemAudioPermissionAlert)
        return;
    // The flag is set for every error code, so a first non-permission error also suppresses a
    // later permission alert.
    m_hasShownSystemAudioPermissionAlert = true;
    if (error.code() == SystemAudioCaptureError::Code::noPermission)
        showSystemAudioPermissionAlert();
    else
        KLOG_ERROR(Audio, u"❌ System audio capture error: "_s + error.description());
}

void MeetingRecorder::showSystemAudioPermissionAlert()
{
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = u"System Audio Permission Needed"_s;
    request.message = u"Kestrin needs access to System Audio Recording to capture meeting audio from your speakers.\n"
                      u"Let this user record the sound server's output (the monitor of your speakers) in your sound settings."_s;
    request.buttons = {u"Open System Settings"_s, u"Later"_s};
    const QPointer<MeetingRecorder> self(this);
    m_services.alerts->present(request, [self](int button) {
        if (self && button == 0 && self->m_services.openSoundSettings)
            self->m_services.openSoundSettings();
    });
}

void MeetingRecorder::onFinalTranscript(quint64 session, const QString &text)
{
    // Late words of a stopping meeting still belong to it.
    if (session != m_session || (!m_isRecording && !m_isStopping))
        return;
    KLOG_INFO(Audio, u"🎙️ BACKEND FINAL: "_s + QString::number(text.size()) + u" chars"_s);
    if (m_transcriptManager)
        m_transcriptManager->addTranscriptSegment(text);
    if (!text.isEmpty()) {
        // Final pieces are joined with a single space into the in-memory transcript.
        m_spokenTranscript = m_spokenTranscript.isEmpty() ? text : m_spokenTranscript + u' ' + text;
        // While stopping, the words are still kept for the saving, but the displayed transcripts
        // no longer change.
        if (m_isRecording) {
            setFullTranscript(m_spokenTranscript);
            setRealtimeTranscript(text);
        }
    }
    KLOG_INFO(Audio, u"📝 UPDATED TRANSCRIPT: "_s + QString::number(m_spokenTranscript.size()) + u" chars"_s);
}

void MeetingRecorder::onInterimTranscript(quint64 session, const QString &text)
{
    // Interim text is shown only while recording; once stopping begins, it is dropped.
    if (session != m_session || !m_isRecording)
        return;
    KLOG_INFO(Audio, u"💭 BACKEND INTERIM: "_s + QString::number(text.size()) + u" chars"_s);
    setRealtimeTranscript(text);
}

void MeetingRecorder::scheduleBackup()
{
    const QPointer<MeetingRecorder> self(this);
    // A self re-arming one-shot timer: each tick writes a backup and schedules the next tick. It
    // ends once recording stops or when stop cancels it.
    m_backupTimer->start(backupInterval, [self] {
        if (!self || !self->m_isRecording)
            return;
        self->writeBackup();
        self->scheduleBackup();
    });
}

void MeetingRecorder::scheduleDurationStep()
{
    const QPointer<MeetingRecorder> self(this);
    m_durationTimer->start(durationStep, [self] {
        if (!self || !self->m_isRecording)
            return;
        // Each tick adds durationStep's count to the duration shown.
        self->setRecordingDuration(self->m_recordingDuration + double(durationStep.count()));
        self->scheduleDurationStep();
    });
}

void MeetingRecorder::setRecordingDuration(double seconds)
{
    if (m_recordingDuration == seconds)
        return;
    m_recordingDuration = seconds;
    Q_EMIT recordingDurationChanged();
}

void MeetingRecorder::writeBackup()
{
    // The audio and transcript files are flushed first. The in-memory transcript is then written
    // atomically on a pool thread; these writes are not chained to one another.
    if (m_audioFile)
        m_audioFile->flushToDisk();
    if (m_transcriptManager)
        m_transcriptManager->flushToDisk();
    if (!m_currentMeeting || m_currentMeeting->folderPath.isEmpty())
        return;
    const QString path = QDir(m_currentMeeting->folderPath).filePath(MeetingFolder::backupFile);
    const QByteArray text = m_spokenTranscript.toUtf8();
    QThreadPool::globalInstance()->start([path, text] {
        if (const std::optional<QString> failure = MeetingFolder::writeAtomically(path, text))
            KLOG_ERROR(Audio, u"Failed to write the transcript backup: "_s + *failure);
    });
}

QCoro::Task<> MeetingRecorder::stopRecording()
{
    QCoro::Task<> stopping = stop(false);
    co_await std::move(stopping);
}

QCoro::Task<> MeetingRecorder::stopAndSaveForQuit()
{
    QCoro::Task<> stopping = stop(true);
    co_await std::move(stopping);
    // Only quitting waits for every saving in flight, including savings started earlier.
    QCoro::Task<> saved = whenSavingsDone();
    co_await std::move(saved);
}

QCoro::Task<> MeetingRecorder::whenSavingsDone()
{
    // With nothing in flight, it returns at once rather than waiting for a signal that would never
    // come.
    if (m_savingsInFlight == 0)
        co_return;
    co_await qCoro(this, &MeetingRecorder::savingsDone);
}

QCoro::Task<> MeetingRecorder::save(MeetingRecord meeting, QString transcript, MeetingSaver::Options options,
                                    std::optional<QFuture<std::optional<MeetingContext>>> context)
{
    // Counted before any await, so whenSavingsDone waits even while this saving still awaits the
    // context.
    ++m_savingsInFlight;
    QPointer<MeetingRecorder> self(this);
    // The context future is awaited only when the meeting does not already carry a context.
    if (context && !meeting.context) {
        // The backend's answer, late or not, is this meeting's context; its
        // own time-out bounds the wait.
        QFuture<std::optional<MeetingContext>> arriving = *context;
        meeting.context = co_await std::move(arriving);
        if (!self)
            co_return;
    }
    QCoro::Task<> saving = m_saver.save(std::move(meeting), std::move(transcript), options);
    co_await std::move(saving);
    // savingsDone fires when the last saving in flight finishes.
    if (self && --self->m_savingsInFlight == 0)
        Q_EMIT self->savingsDone();
}

QCoro::Task<> MeetingRecorder::stop(bool quitting)
{
    // Also returns while a start is still under way, since m_isRecording is false until the start
    // completes.
    if (!m_isRecording)
        co_return;
    if (m_isStopping) {
        KLOG_WARNING(Audio, u"Already stopping recording"_s);
        co_return;
    }
    m_isStopping = true;
    m_backupTimer->cancel();
    m_durationTimer->cancel();
    // The meeting and its context future are taken before the state below is reset.
    const std::optional<MeetingRecord> meeting = m_currentMeeting;
    const std::optional<QFuture<std::optional<MeetingContext>>> context = std::exchange(m_context, std::nullopt);
    const QPointer<MeetingRecorder> self(this);

    // The visible state is reset at once, so the interface shows the stop while draining
    // continues.
    setRecording(false);
    if (m_isTranscribing && m_overlay)
        m_overlay->hideOverlay();
    setCurrentMeeting(std::nullopt);
    setRecordingDuration(0);
    setRealtimeTranscript(QString());
    setFullTranscript(QString());
    m_meetingTitle.clear();

    // No last words lost: the audio stops, the transcriber hands over what
    // it still holds, and only then is the transcript taken.
    if (m_isTranscribing) {
        KLOG_INFO(Audio, u"🛑 Step 1: Stopping transcription services..."_s);
        if (m_activeSource)
            m_activeSource->stopCapture();
        if (m_transcriber)
            m_transcriber->stopStreaming();
        QCoro::Task<> waiting = waitForLastTurn();
        co_await std::move(waiting);
        if (!self)
            co_return;
        KLOG_INFO(Audio, u"🛑 Transcription services stopped"_s);
    } else {
        KLOG_INFO(Meeting, u"Meeting ended (nothing was captured)"_s);
    }
    m_isTranscribing = false;
    m_activeSource = nullptr;
    m_audioInput.reset();

    // Moved out, so the member is already empty while the file closes.
    if (std::unique_ptr<MeetingAudioFile> audioFile = std::move(m_audioFile)) {
        QCoro::Task<bool> closing = audioFile->stop();
        const bool playable = co_await std::move(closing);
        if (playable)
            KLOG_INFO(Audio, u"Audio chunk recorded successfully"_s);
        else
            KLOG_ERROR(Audio, u"Audio recording failed"_s);
        if (!self)
            co_return;
    }

    QString transcript;
    if (std::unique_ptr<TranscriptManager> manager = std::move(m_transcriptManager)) {
        QCoro::Task<QString> reading = manager->getCompleteTranscript();
        transcript = co_await std::move(reading);
        manager->close();
        if (!self)
            co_return;
        KLOG_INFO(Audio, u"✅ TranscriptManager safely deallocated"_s);
    }
    // Bumped only after the transcript is collected, so late final words up to here still count.
    ++m_session; // words after this belong to no meeting
    // A transcript file that came back blank falls back to the words kept in memory.
    if (transcript.trimmed().isEmpty()) {
        transcript = m_spokenTranscript;
        KLOG_WARNING(Audio, u"TranscriptManager returned empty, using in-memory transcript: "_s
                                + QString::number(transcript.size()) + u" chars"_s);
    }
    m_spokenTranscript.clear();
    KLOG_INFO(Audio, u"Stopping recording with transcript of "_s + QString::number(transcript.size()) + u" characters"_s);

    // The saving's metadata replaces the one written while recording.
    if (!m_metadataWriting.isFinished()) {
        QFuture<void> written = m_metadataWriting;
        co_await std::move(written);
        if (!self)
            co_return;
    }
    std::optional<QCoro::Task<>> saving;
    if (!meeting || meeting->folderPath.isEmpty()) {
        KLOG_WARNING(Audio, u"No meeting data to save"_s);
    } else {
        // The title only at debug: it can name who the meeting is with.
        KLOG_INFO(Audio, u"Saving meeting, transcript length: "_s + QString::number(transcript.size()));
        KLOG_DEBUG(Audio, u"Saving meeting: "_s + meeting->title + u", transcript length: "_s
                              + QString::number(transcript.size()));
        // Quitting does not wait for a context still on its way.
        const bool awaitContext = context && (!quitting || context->isFinished());
        saving.emplace(save(*meeting, transcript, MeetingSaver::Options{quitting, std::nullopt, !quitting},
                            awaitContext ? context : std::nullopt));
    }
    // Cleared before a quitting stop waits for its saving, so a new start is accepted again at
    // this point.
    m_isStopping = false;
    KLOG_INFO(Audio, u"✅ Recording cleanup complete, ready for new recording"_s);
    // The always-on microphone goes on where the meeting stopped it, if
    // nobody stopped it meanwhile.
    if (!quitting && m_microphone)
        m_microphone->meetingEnded();
    // The saving runs on; only quitting waits for it.
    if (quitting && saving)
        co_await std::move(*saving);
}

QCoro::Task<> MeetingRecorder::waitForLastTurn()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> arrived = promise->future();
    // Finishes the wait on whichever comes first, the time limit or the transcriber's stop. The
    // isFinished check stops the second caller from finishing the promise again.
    const auto finish = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    // The limit timer lives in the coroutine frame until the wait ends.
    std::unique_ptr<OneShotTimer> limit = m_services.timers();
    limit->start(lastTurnWait, finish);
    if (m_transcriber)
        m_transcriber->whenStopped(finish);
    co_await std::move(arrived);
}

QCoro::Task<int> MeetingRecorder::recoverUnfinishedMeetings()
{
    const QString root = m_services.meetingsRoot;
    const QString current = m_currentMeeting ? m_currentMeeting->folderPath : QString();
    const auto recoverAudio = m_services.recoverAudio;
    // The scan and the audio recovery run on a worker thread. The folder of the recording now
    // running is skipped.
    QFuture<QList<UnfinishedMeeting>> finding = QtConcurrent::run([root, current, recoverAudio] {
        QList<UnfinishedMeeting> found = findUnfinished(root, current);
        for (const UnfinishedMeeting &meeting : found) {
            KLOG_WARNING(Audio, u"Finishing a meeting left recording: "_s + QFileInfo(meeting.record.folderPath).fileName());
            const QString audio = QDir(meeting.record.folderPath).filePath(MeetingFolder::audioFile);
            if (QFileInfo(audio).isFile() && !QFileInfo(audio).isSymLink()) {
                if (recoverAudio && recoverAudio(audio))
                    KLOG_INFO(Audio, u"Recovered the audio of the unfinished meeting"_s);
                else
                    KLOG_WARNING(Audio, u"The audio of the unfinished meeting could not be recovered; kept as it is"_s);
            }
        }
        return found;
    });
    const QList<UnfinishedMeeting> found = co_await std::move(finding);
    // Saved one after another.
    for (const UnfinishedMeeting &meeting : found) {
        // Saved one at a time with an empty transcript and the end time taken from the files.
        QCoro::Task<> saving = save(meeting.record, QString(), MeetingSaver::Options{false, meeting.endTime, false});
        co_await std::move(saving);
    }
    // The count is of meetings found, whether or not their audio could be recovered.
    co_return int(found.size());
}

void MeetingRecorder::setRecording(bool recording)
{
    // Like the other setters, it emits a change signal only when the value actually changes.
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}

void MeetingRecorder::setRealtimeTranscript(const QString &text)
{
    if (m_realtimeTranscript == text)
        return;
    m_realtimeTranscript = text;
    Q_EMIT realtimeTranscriptChanged();
}

void MeetingRecorder::setFullTranscript(const QString &text)
{
    if (m_fullTranscript == text)
        return;
    m_fullTranscript = text;
    Q_EMIT fullTranscriptChanged();
}

void MeetingRecorder::setCurrentMeeting(std::optional<MeetingRecord> meeting)
{
    m_currentMeeting = std::move(meeting);
    // Unlike the other setters, this one always emits, even when the meeting is unchanged.
    Q_EMIT currentMeetingChanged();
}
