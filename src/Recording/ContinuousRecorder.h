#pragma once

#include "Recording/ContinuousChunkUploader.h"
#include "Foundation/System/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MeetingAudioFile;
class MicrophoneHandover;

// Records the microphone while the user allows it, as a chain of AAC
// chunks of CONTINUOUS_AUDIO_CHUNK_DURATION seconds ("chunk_<UUID>.m4a" in
// the private folder ContinuousChunkFolder), each handed to the chunk
// uploader as the next begins. A start is refused while a meeting is being
// recorded, without the microphone permission, and when the first chunk
// cannot record (no input device, no encoder); a later chunk that fails is
// logged and the recording goes on. Activity tracking starts and stops it,
// a meeting's start stops it. Lives on the GUI thread.
class ContinuousRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    static constexpr double defaultChunkDuration = 30.0;
    static constexpr double longestChunkDuration = 3600.0;
    static constexpr double shortestChunkDuration = 1.0;
    // Leftovers sent with each rotation and at start.
    static constexpr int leftoversPerRound = 2;
    // How long a start waits for the sound server's first answer.
    static constexpr std::chrono::seconds captureStartLimit{10};

    // What the recorder works through; anything left empty is the desktop's.
    struct Services
    {
        // The recorder of one chunk file (the default input, AAC).
        std::function<std::unique_ptr<MeetingAudioFile>()> makeAudioFile;
        // Where the "ContinuousRecording" folder is made: the program's data folder.
        QString dataFolder;
        OneShotTimerFactory timers;
        std::function<QDateTime()> clock;
        // Sends one chunk; RecordingRoutes with a 120 s policy when empty.
        ContinuousChunkUploader::UploadFunction upload;
        // Whether a meeting is being recorded; empty: the microphone
        // handover's answer, no meeting without one.
        std::function<bool()> isMeetingRecording;
        // Whether the microphone may be used; may ask the desktop.
        std::function<QCoro::Task<bool>()> requestAudioPermission;
        // Seconds; when empty, CONTINUOUS_AUDIO_CHUNK_DURATION.
        std::optional<double> chunkDuration;
        // Who is signed in: each chunk is sent under the account signed in
        // when it began only. Empty: AccessTokenProvider::sharedSignedInUserId.
        std::function<std::optional<QString>()> signedInUserId;

        // The microphone, the data folder, the permission centre.
        static Services desktop();
    };

    // The shell's recorder; without one, a recorder over the desktop.
    static ContinuousRecorder &shared();

    explicit ContinuousRecorder(Services services, QObject *parent = nullptr);
    ~ContinuousRecorder() override;

    // The chunk length for a CONTINUOUS_AUDIO_CHUNK_DURATION text: not a
    // number, not finite, zero or less, or over an hour gives 30; under a
    // second counts as one.
    static double chunkDurationFrom(const QString &text);
    static double validChunkDuration(double seconds);

    bool isRecording() const { return m_isRecording; }
    double chunkDuration() const { return m_chunkDuration; }
    // Empty when the folder could not be made (nothing records then).
    QString chunkFolder() const { return m_folder.value_or(QString()); }
    // The chunk being recorded; empty while idle.
    QString currentChunkPath() const { return m_currentChunkPath; }
    ContinuousChunkUploader &uploader() { return *m_uploader; }

    // True once the first chunk records.
    QCoro::Task<bool> startRecording();
    // Ends the recording; returns once the last chunk's upload has ended.
    // A recording paused for a meeting is not resumed after it.
    QCoro::Task<> stopRecording();
    // A meeting begins: the recording (or a start under way) ends at once,
    // its last chunk is sent in the background, and it resumes after the
    // meeting unless stopped meanwhile. A start refused because of the
    // meeting resumes too.
    void pauseForMeeting();
    // The meeting ended: starts again what the meeting paused or refused.
    void resumeAfterMeeting();
    // Where it hears of meetings; handed in by whoever owns both recorders.
    void setMicrophoneHandover(std::shared_ptr<MicrophoneHandover> handover) { m_microphone = std::move(handover); }
    bool isPausedForMeeting() const { return m_pausedForMeeting; }
    // Sends the signed-in account's oldest chunks that wait in the folder
    // (after a sign-in, say, or at the start, so also those a refused
    // session held back) and drops those past the age cap, recording or not.
    void sendWaitingChunks();
    // Deletes the chunks recorded for `userId`, which is signing out; the
    // recording is stopped first. Ends when they are gone.
    QCoro::Task<> deleteChunksOf(QString userId);

Q_SIGNALS:
    void isRecordingChanged();

private:
    bool startNewChunk();
    void armChunkTimer();
    QCoro::Task<> rotateChunk();
    QCoro::Task<> finishChunk(std::unique_ptr<MeetingAudioFile> file, QString path, QDateTime startTime, bool wait);
    // Chunks that are not leftovers: being recorded or finished.
    QStringList skippedChunks() const;
    bool meetingRecording() const;
    QDateTime now() const;
    void setRecording(bool recording);

    Services m_services;
    std::shared_ptr<MicrophoneHandover> m_microphone;
    const double m_chunkDuration;
    const std::optional<QString> m_folder;
    ContinuousChunkUploader *m_uploader;
    std::unique_ptr<OneShotTimer> m_chunkTimer;
    std::unique_ptr<MeetingAudioFile> m_audioFile;
    QString m_currentChunkPath;
    // Chunks whose files are being finished; not leftovers yet.
    QSet<QString> m_finishing;
    QDateTime m_chunkStartTime;
    bool m_isRecording = false;
    bool m_isStarting = false;
    bool m_startCancelled = false;
    bool m_pausedForMeeting = false;
};
