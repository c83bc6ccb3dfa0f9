#pragma once

#include "API/Backend/RecordingStoreReply.h"
#include "API/Backend/RecordingUpload.h"
#include "API/Backend/RecordingUploadOutcome.h"
#include "API/Backend/RecordingUploadResponse.h"
#include "API/Backend/RequestPolicy.h"
#include "Recording/ContinuousChunkIndex.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <optional>

// Sends the continuous recorder's chunks to the recording store as
// "audio"/"continuous" recordings and deletes each once the store has it
// (200, or 201: stored already). A chunk goes out only under the account it
// was recorded for; while nobody or someone else is signed in it waits,
// without counting as a failure, and a chunk that names no account is
// deleted unsent. The reply is judged by RecordingUploadOutcome: a transfer
// error, a time-out, 408, 429 or 5xx is counted and the chunk sent again
// later; a 401 waits for a renewed session (`sessionRenewed`); any other
// status is final and the chunk is not sent again.
// Chunks waiting in the folder go out oldest first, a few at a time
// (`sendLeftovers`); one older than 24 h is deleted instead, so the
// microphone's audio never piles up. Lives on the GUI thread; the index
// is written, and chunks are deleted at sign-out, on a thread of its own.
class ContinuousChunkUploader : public QObject
{
    Q_OBJECT

public:
    using UploadFunction = std::function<QCoro::Task<RecordingStoreReply<RecordingUploadResponse>>(RecordingUpload)>;

    static constexpr qint64 maxAgeSeconds = 24 * 60 * 60;
    static constexpr std::chrono::seconds requestTimeout{120};
    static constexpr auto contentType = "audio/x-m4a";

    // `upload` sends one recording (RecordingRoutes::uploadRecording with
    // uploadPolicy() when empty); `chunkSeconds` dates a chunk whose index
    // entry a crash lost; `signedInUserId` tells whose chunks may go now
    // (AccessTokenProvider::sharedSignedInUserId when empty).
    ContinuousChunkUploader(QString folder, UploadFunction upload, std::function<QDateTime()> clock,
                            double chunkSeconds, std::function<std::optional<QString>()> signedInUserId = {},
                            QObject *parent = nullptr);
    ~ContinuousChunkUploader() override;

    // One attempt, 120 s, only with the account's token.
    static RequestPolicy uploadPolicy();

    // Notes that `path` is being recorded since `start` for the account
    // `userId` (empty: nobody is signed in), so a chunk a crash cut short
    // keeps its start and its account.
    void chunkStarted(const QString &path, const QDateTime &start, const QString &userId);
    // Sends a chunk that has just ended; its end is now. Ends with the upload.
    QCoro::Task<> upload(QString path, QDateTime startTime);
    // Forgets a chunk that holds nothing and removes its file.
    void discard(const QString &path);
    // Sends up to `limit` of the signed-in account's chunks waiting in the
    // folder, oldest first, other than those in `skip` (being recorded or
    // finished), those being sent and those a 401 holds back; deletes those
    // past the age cap and those that name no account. Returns at once.
    void sendLeftovers(int limit, const QStringList &skip = {});
    // A sign-in (or a start) renewed the session: the chunks a 401 held back
    // go with the next leftovers.
    void sessionRenewed();
    // Deletes the chunks recorded for `userId` (at its sign-out), files and
    // entries, other than those in `skip`; ends when they are gone.
    QCoro::Task<> deleteChunksOf(QString userId, QStringList skip = {});

    bool isUploading() const { return !m_inFlight.isEmpty(); }

Q_SIGNALS:
    // One upload ended; `status` is the reply's, 0 when none came.
    void uploadEnded(const QString &fileName, int status);

private:
    QCoro::Task<> send(QString path, ContinuousChunkIndex::Entry times);
    // What the judged upload means for the chunk's file and entry.
    void settle(const QString &name, const QString &path, const RecordingUploadOutcome &outcome);
    void countFailure(const QString &name);
    void forget(const QString &name, bool removeFile);
    void saveIndex();
    QDateTime now() const;

    const QString m_folder;
    const UploadFunction m_upload;
    const std::function<QDateTime()> m_clock;
    const double m_chunkSeconds;
    const std::function<std::optional<QString>()> m_signedInUserId;
    // Set before m_index is read: whether the index on disk was too large
    // to be read and was set aside, its chunks' accounts unknown.
    bool m_indexSetAside = false;
    QHash<QString, ContinuousChunkIndex::Entry> m_index;
    QSet<QString> m_inFlight;
    // Chunks a 401 answered, held back until the session is renewed.
    QSet<QString> m_awaitingRenewal;
    // Index writes, one after another in the order made.
    QThreadPool m_diskThread;
};
