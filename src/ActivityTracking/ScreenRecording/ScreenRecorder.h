#pragma once

#include "API/Backend/RecordingStoreReply.h"
#include "API/Backend/RecordingUpload.h"
#include "API/Backend/RecordingUploadResponse.h"
#include "Foundation/System/OneShotTimer.h"
#include "Platform/VideoEncoding/VideoChunkWriterFactory.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class AppFilteringManager;
class BrowserWindowAddresses;
class DomainFilteringManager;
class PermissionCenter;
class ScreenChunkEncoder;
struct ScreenFrameMask;
class WindowCapture;
class WindowList;

// Records the main display while the user allows it: one frame a second,
// H.264 in MP4 chunk files of SCREEN_RECORDING_CHUNK_DURATION seconds,
// each uploaded to the recording store and deleted once the store has it
// (200, or 201: stored already). Frames are masked by the privacy filters
// before they are encoded. Chunks wait in a folder of the user's own
// (ScreenChunkFolder), named for the account signed in when they began, and
// go out under that account's session only: while nobody or someone else is
// signed in they wait, and uploadWaitingChunks sends them later. A chunk that
// names no account is deleted unsent. Grabbing, encoding and
// finishing run on a thread of the recorder's own; the GUI thread only
// times them. A chunk that cannot start at a rotation (no display for a
// moment, a full disk) leaves the recording on without frames, and the next
// rotation tries again. Only the activity tracking coordinator starts and
// stops it.
class ScreenRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    // What the recorder works through; anything left empty is the desktop's.
    struct Services
    {
        // The windows whose frames are masked; none masks nothing.
        std::shared_ptr<WindowList> windowList;
        // Grabs the display; used only from the recorder's own thread.
        std::shared_ptr<WindowCapture> capture;
        VideoChunkWriterSource writers;
        // The main display's rectangle; empty: the whole screen.
        std::function<QRect()> mainDisplayArea;
        // What the screen activity tracker read of each browser window; none:
        // nothing was read, so every browser window is masked.
        std::function<const BrowserWindowAddresses *()> browserAddresses;
        // Sends one chunk; RecordingRoutes::uploadRecording when empty.
        std::function<QCoro::Task<RecordingStoreReply<RecordingUploadResponse>>(RecordingUpload)> upload;
        // Where the permission alerts are shown; logged only when null.
        AlertPresenter *alerts = nullptr;
        PermissionCenter *permissionCenter = nullptr;
        const AppFilteringManager *appFilter = nullptr;
        const DomainFilteringManager *domainFilter = nullptr;
        OneShotTimerFactory timers;
        std::function<QDateTime()> clock;
        // ScreenChunkFolder::prepare() when empty.
        QString chunkFolder;
        // "Relaunch Now": by default asks main() to start the program again
        // once this one has ended, and quits.
        std::function<void()> relaunch;
        // Who is signed in: each chunk is sent under the account signed in
        // when it began only. Empty: AccessTokenProvider::sharedSignedInUserId.
        std::function<std::optional<QString>()> signedInUserId;
    };

    static constexpr double defaultChunkDuration = 30.0;
    static constexpr double longestChunkDuration = 3600.0;
    static constexpr std::chrono::milliseconds captureInterval{1000};

    // The program's recorder, made on first use: the shell's, which it
    // makes with its dialogs and the screen activity tracker's readings;
    // without one, a recorder over the desktop that asks nobody and masks
    // every browser window.
    static ScreenRecorder &shared();
    // The program's recorder if it was made already, else null.
    static ScreenRecorder *sharedIfMade();

    // Reads SCREEN_RECORDING_CHUNK_DURATION, prepares the chunk folder and
    // clears what an earlier run left there.
    explicit ScreenRecorder(Services services, QObject *parent = nullptr);
    ~ScreenRecorder() override;

    // The chunk length in seconds for a SCREEN_RECORDING_CHUNK_DURATION
    // text: not a number, not finite, zero or negative gives 30; otherwise
    // bounded to 1 .. 3600.
    static double chunkDurationFrom(const QString &text);

    bool isRecording() const noexcept { return m_isRecording; }
    double chunkDuration() const noexcept { return m_chunkDuration; }
    QString chunkFolder() const { return m_folder.value_or(QString()); }
    // Whether a frame is being grabbed and encoded (the next tick skips).
    bool isWritingFrame() const noexcept { return m_frameInFlight; }

    // True when recording runs afterwards. Refused while recording or stopping.
    QCoro::Task<bool> startRecording();
    // Returns once the last chunk is finished and its upload started; waits
    // for a rotation under way.
    QCoro::Task<> stopRecording();

    // Sends the finished chunks waiting in the folder (kept for want of a
    // token, or after a failed upload), within the age and size caps. The
    // shell calls it after sign-in; a start calls it too.
    void uploadWaitingChunks();

    // Deletes the chunks recorded for `userId`, which is signing out; the
    // recording is stopped first. Ends when they are gone.
    QCoro::Task<> deleteChunksOf(QString userId);
    // The same for the program's recorder, or, when it was never made, for
    // the chunk folders an earlier run left.
    static QCoro::Task<> deleteSharedChunksOf(QString userId);

Q_SIGNALS:
    void isRecordingChanged();
    // A chunk's upload ended (sent or not), for whoever waits on it.
    void chunkUploadEnded(const QString &path, int status);
    // A chunk start or a rotation ended; a stop waits for it.
    void rotationEnded();

private:
    QCoro::Task<bool> startNewChunk();
    void armFrameTimer();
    void armChunkTimer();
    QCoro::Task<> captureFrame();
    QCoro::Task<> rotateChunk();
    QCoro::Task<> finalizeCurrentChunk();
    // Lets go of the screen pictures kept from chunk to chunk.
    void releaseBuffers();
    QCoro::Task<> uploadChunk(QString path, QDateTime startTime, QDateTime endTime);
    void deleteLocalChunk(const QString &path);
    ScreenFrameMask currentMask() const;
    QDateTime now() const;
    void setRecording(bool recording);
    void showPermissionRelaunchAlert();
    void showPermissionDeniedAlert();

    Services m_services;
    const AppFilteringManager &m_appFilter;
    const DomainFilteringManager &m_domainFilter;
    PermissionCenter &m_permissionCenter;
    double m_chunkDuration = defaultChunkDuration;
    std::optional<QString> m_folder;

    QThreadPool m_encodingThread;
    std::shared_ptr<ScreenChunkEncoder> m_encoder;
    std::unique_ptr<OneShotTimer> m_frameTimer;
    std::unique_ptr<OneShotTimer> m_chunkTimer;

    bool m_isRecording = false;
    bool m_isStopping = false;
    bool m_isRotating = false;
    bool m_frameInFlight = false;
    bool m_chunkOpen = false;
    std::optional<QDateTime> m_chunkStartTime;
    // Chunks being sent, so a second send of the same file never starts.
    QSet<QString> m_uploading;
    // When the chunks of this run began and ended, by finished path.
    QHash<QString, std::pair<QDateTime, QDateTime>> m_chunkTimes;
    // Chunks the store refused for good this run: not sent again; the age and
    // size caps remove them.
    QSet<QString> m_refused;
};
