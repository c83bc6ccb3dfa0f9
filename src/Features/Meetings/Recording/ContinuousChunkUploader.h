#pragma once

#include "API/Backend/RecordingUpload.h"
#include "API/Backend/RequestPolicy.h"
#include "Features/Meetings/Recording/ContinuousChunkIndex.h"
#include "Platform/Network/HttpResponse.h"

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

// Sends the continuous recorder's chunks to the recording store as
// "audio"/"continuous" recordings and deletes each once the store took it
// (status 200). A chunk goes out only with the account's token; while
// there is none it waits, without counting as a failure. A transfer error,
// a time-out, 408, 429 or 5xx is counted and the chunk sent again later.
// Any other status is final and the chunk is not sent again.
// Chunks waiting in the folder go out oldest first, a few at a time
// (`sendLeftovers`); one older than 24 h is deleted instead, so the
// microphone's audio never piles up. Lives on the GUI thread; the index
// is written on a thread of its own.
class ContinuousChunkUploader : public QObject
{
    Q_OBJECT

public:
    using UploadFunction = std::function<QCoro::Task<HttpResponse>(RecordingUpload)>;

    static constexpr qint64 maxAgeSeconds = 24 * 60 * 60;
    static constexpr std::chrono::seconds requestTimeout{120};
    static constexpr auto contentType = "audio/x-m4a";

    // `upload` sends one recording (RecordingRoutes::uploadRecording with
    // uploadPolicy() when empty); `chunkSeconds` dates a chunk the index
    // does not know.
    ContinuousChunkUploader(QString folder, UploadFunction upload, std::function<QDateTime()> clock,
                            double chunkSeconds, QObject *parent = nullptr);
    ~ContinuousChunkUploader() override;

    // One attempt, 120 s, only with the account's token.
    static RequestPolicy uploadPolicy();

    // Notes that `path` is being recorded since `start`, so a chunk a crash
    // cut short keeps its start.
    void chunkStarted(const QString &path, const QDateTime &start);
    // Sends a chunk that has just ended; its end is now. Ends with the upload.
    QCoro::Task<> upload(QString path, QDateTime startTime);
    // Forgets a chunk that holds nothing and removes its file.
    void discard(const QString &path);
    // Sends up to `limit` of the chunks waiting in the folder, oldest first,
    // other than those in `skip` (being recorded or finished) and those
    // being sent; deletes those past the age cap. Returns at once.
    void sendLeftovers(int limit, const QStringList &skip = {});

    bool isUploading() const { return !m_inFlight.isEmpty(); }

Q_SIGNALS:
    // One upload ended; `status` is the reply's, 0 when none came.
    void uploadEnded(const QString &fileName, int status);

private:
    QCoro::Task<> send(QString path, ContinuousChunkIndex::Entry times);
    void countFailure(const QString &name);
    void forget(const QString &name, bool removeFile);
    void saveIndex();
    QDateTime now() const;

    const QString m_folder;
    const UploadFunction m_upload;
    const std::function<QDateTime()> m_clock;
    const double m_chunkSeconds;
    QHash<QString, ContinuousChunkIndex::Entry> m_index;
    QSet<QString> m_inFlight;
    // Index writes, one after another in the order made.
    QThreadPool m_diskThread;
};
