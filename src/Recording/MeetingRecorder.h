#pragma once

#include "Recording/MeetingAudioAvailability.h"
#include "Recording/MeetingAudioInput.h"
#include "API/Backend/MeetingContext.h"
#include "Recording/MeetingRecord.h"
#include "Recording/MeetingSaver.h"
#include "Transcription/Transcriber.h"
#include "Foundation/System/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class MeetingContextManager;
class MicrophoneHandover;
class PendingMeetingUploads;
class MeetingAudioFile;
class MeetingAudioSource;
class SystemAudioCaptureError;
class TranscriptManager;
class TranscriptOverlay;

// The program's one meeting recorder. A recording gets a private folder
// under the meetings directory with its "metadata.json", its audio file
// and the transcript kept on disk as it grows; the meeting's audio is
// streamed to the recorder's lifelong transcriber and the live transcript
// is shown in the overlay. Stopping keeps the last words, then saves the
// folder in the background and sends it to the backend. A folder a crash
// left "recording" is finished at the next start-up.
class MeetingRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
    Q_PROPERTY(QString realtimeTranscript READ realtimeTranscript NOTIFY realtimeTranscriptChanged)
    Q_PROPERTY(QString fullTranscript READ fullTranscript NOTIFY fullTranscriptChanged)

public:
    // How often the audio file is flushed and the live transcript backed up
    // on disk while recording: what a crash can lose at most.
    static constexpr std::chrono::seconds backupInterval{10};
    // How often the published duration moves on while a meeting records.
    static constexpr std::chrono::seconds durationStep{1};
    // How long a stop waits for the transcriber's last turn.
    static constexpr std::chrono::seconds lastTurnWait{3};

    struct Services
    {
        // The lifelong transcriber, made with the first transcribed recording.
        TranscriberFactory makeTranscriber;
        // The meeting's audio file, recording what can be heard; empty: no
        // audio file is kept.
        std::function<std::unique_ptr<MeetingAudioFile>(const MeetingAudioAvailability &heard)> makeAudioFile;
        // What feeds the transcriber; without either device nothing is heard.
        MeetingAudioInput::Devices audioDevices;
        // Whether the microphone may be used; empty: it may.
        std::function<QCoro::Task<bool>()> requestAudioPermission;
        // Whether what the computer plays can be recorded; empty: it cannot.
        std::function<QCoro::Task<bool>()> findSystemAudio;
        QString meetingsRoot;
        OneShotTimerFactory timers;
        std::function<QDateTime()> now;
        std::shared_ptr<AlertPresenter> alerts;
        // Opens the desktop's sound settings, where recording the output is allowed.
        std::function<void()> openSoundSettings;
        // Makes a fragmented audio file a crash left playable; false when it cannot.
        std::function<bool(const QString &audioPath)> recoverAudio;
        // Without `sendUploads`, the saving hands its folder to pendingUploads().
        MeetingSaver::Services saving;
        // Who is signed in: a meeting's uploads go under the account signed
        // in at its start only. Empty: AccessTokenProvider::sharedSignedInUserId.
        std::function<std::optional<QString>()> signedInUserId;

        // The desktop's: the backend transcriber, system audio then the
        // microphone, the permission centre and the sound server's outputs,
        // `~/Kestrin/Meetings`.
        static Services desktop();
    };

    // The shell's recorder; without one, a recorder over the desktop.
    static MeetingRecorder &shared();

    explicit MeetingRecorder(QObject *parent = nullptr);
    explicit MeetingRecorder(Services services, QObject *parent = nullptr);
    ~MeetingRecorder() override;

    bool isRecording() const { return m_isRecording; }
    // A start is under way: asked for, not yet recording nor refused.
    bool isStarting() const { return m_startPending; }
    bool isStopping() const { return m_isStopping; }
    // The title the caller started the meeting with (a window's title).
    QString currentMeetingTitle() const { return m_meetingTitle; }
    const std::optional<MeetingRecord> &currentMeeting() const { return m_currentMeeting; }

    // Seconds the running meeting has recorded, a second at a time on the
    // recorder's timers; 0 while idle.
    double recordingDuration() const { return m_recordingDuration; }

    // The newest text from the transcriber: the turn in progress, or the
    // last finished turn.
    const QString &realtimeTranscript() const { return m_realtimeTranscript; }
    // Every finished turn of this meeting, joined by single blanks.
    const QString &fullTranscript() const { return m_fullTranscript; }

    // The panel a transcribed recording shows; handed in by the shell.
    void setTranscriptOverlay(TranscriptOverlay *overlay) { m_overlay = overlay; }
    TranscriptOverlay *transcriptOverlay() const { return m_overlay; }
    // Where the system-audio alert is shown; handed in by the shell.
    void setAlertPresenter(std::shared_ptr<AlertPresenter> alerts);

    // Where a meeting pauses the always-on microphone and hands it back;
    // handed in by whoever owns both recorders. Without one, no other
    // recorder hears of the meeting.
    void setMicrophoneHandover(std::shared_ptr<MicrophoneHandover> handover) { m_microphone = std::move(handover); }

    // Feeds the transcriber from `source` in place of the recorder's own
    // input, from the next start; null goes back to its own. Not owned.
    void attachAudioSource(MeetingAudioSource *source) { m_audioSource = source; }
    MeetingAudioSource *audioSource() const { return m_audioSource; }

    void setTranscriberFactory(TranscriberFactory factory) { m_services.makeTranscriber = std::move(factory); }

    // Asked for each meeting's context at its start; reports finished meetings.
    MeetingContextManager &contextManager() const { return *m_contextManager; }
    // What saved meetings still owe the backend; the shell runs it at
    // start-up, after a sign-in and every 15 minutes.
    PendingMeetingUploads &pendingUploads() const { return *m_pendingUploads; }

    // Starts a meeting: its folder, audio file and transcriber at once, its
    // context from the backend filled in when it comes. Refused (false)
    // while one starts, records or stops, and when neither the microphone
    // nor the system audio can be heard (the user is told why).
    QCoro::Task<bool> startRecording(QString meetingTitle);
    // Ends the running meeting: its last words are kept, its files closed,
    // and the saving goes on in the background. Nothing while idle.
    QCoro::Task<> stopRecording();
    // For quitting: stops the running meeting without asking the backend
    // for a summary and ends when its files, and those of any meeting still
    // being saved, are written.
    QCoro::Task<> stopAndSaveForQuit();
    // Ends when no meeting is being saved any more.
    QCoro::Task<> whenSavingsDone();
    // Finishes every folder that a crash left "recording", ending each at
    // its newest file's time. The number finished.
    QCoro::Task<int> recoverUnfinishedMeetings();

    // "MMM d, HH:mm" of a folder name; see MeetingFolder.
    static QString formatMeetingTitle(const QString &folderName);
    // "Zoom", "Google Meet", "Teams" or "Meeting" from a caller's title.
    static QString appFromTitle(const QString &meetingTitle);

Q_SIGNALS:
    void isRecordingChanged();
    void recordingDurationChanged();
    void realtimeTranscriptChanged();
    void fullTranscriptChanged();
    void currentMeetingChanged();
    // The last meeting being saved is saved.
    void savingsDone();

private:
    static Services withDefaults(Services services);
    MeetingSaver::Services savingServices() const;
    QCoro::Task<> stop(bool quitting);
    QCoro::Task<> waitForLastTurn();
    // A context still on its way (`context`) is waited for and is the meeting's.
    QCoro::Task<> save(MeetingRecord meeting, QString transcript, MeetingSaver::Options options,
                       std::optional<QFuture<std::optional<MeetingContext>>> context = std::nullopt);
    QCoro::Task<MeetingAudioAvailability> findAudio();
    void showNoAudioNotice();
    QCoro::Task<> fillInContext(QString meetingId, std::shared_ptr<QPromise<std::optional<MeetingContext>>> arrival);
    void startBackendStreaming();
    void handleSystemAudioCaptureError(const SystemAudioCaptureError &error);
    void showSystemAudioPermissionAlert();
    void scheduleBackup();
    void scheduleDurationStep();
    void setRecordingDuration(double seconds);
    void writeBackup();
    void onFinalTranscript(quint64 session, const QString &text);
    void onInterimTranscript(quint64 session, const QString &text);
    void setRecording(bool recording);
    void setRealtimeTranscript(const QString &text);
    void setFullTranscript(const QString &text);
    void setCurrentMeeting(std::optional<MeetingRecord> meeting);

    Services m_services;
    MeetingContextManager *m_contextManager;
    PendingMeetingUploads *m_pendingUploads;
    MeetingSaver m_saver;
    int m_savingsInFlight = 0;
    // From a start's call to its end, the last writes after the recording
    // began included: no second start meanwhile.
    bool m_isStarting = false;
    // From a start's call until it records or is refused.
    bool m_startPending = false;
    bool m_isRecording = false;
    bool m_isStopping = false;
    bool m_isTranscribing = false;
    bool m_hasShownSystemAudioPermissionAlert = false;
    quint64 m_session = 0;
    QString m_meetingTitle;
    QString m_realtimeTranscript;
    QString m_fullTranscript;
    // Every final of the meeting, also those after the published one is cleared.
    QString m_spokenTranscript;
    std::optional<MeetingRecord> m_currentMeeting;

    TranscriptOverlay *m_overlay = nullptr;
    std::shared_ptr<MicrophoneHandover> m_microphone;
    MeetingAudioSource *m_audioSource = nullptr;
    MeetingAudioSource *m_activeSource = nullptr;
    std::unique_ptr<MeetingAudioInput> m_audioInput;
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<TranscriptManager> m_transcriptManager;
    std::unique_ptr<MeetingAudioFile> m_audioFile;
    std::unique_ptr<OneShotTimer> m_backupTimer;
    double m_recordingDuration = 0;
    std::unique_ptr<OneShotTimer> m_durationTimer;
    std::function<void()> m_lastTurnArrived;
    // The running meeting's context, until the backend answers.
    std::optional<QFuture<std::optional<MeetingContext>>> m_context;
    // The metadata being written again with the context.
    QFuture<void> m_metadataWriting;
};
