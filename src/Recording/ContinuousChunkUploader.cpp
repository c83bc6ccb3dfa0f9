/*
 * Tracks the continuous recorder's chunks and uploads them, keeping an in-memory index that
 * mirrors chunks.json. chunkStarted records a chunk with its account, upload fills in its times
 * and sends it, and sendLeftovers scans the folder for chunks still waiting, removing stale or
 * ownerless ones and sending the oldest. send awaits the upload function, and settle turns the
 * outcome into a removal, a counted failure, a final mark or a wait for a renewed session. Each
 * change to the index is written as a snapshot on a one-thread pool, so writes and file removals
 * land in the order they were asked for.
 */
#include "Recording/ContinuousChunkUploader.h"

#include "API/Backend/RecordingRoutes.h"
#include "Recording/ContinuousChunkFolder.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/API/AccessTokenProvider.h"

#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// Each missing dependency has a fallback: uploads go through RecordingRoutes with uploadPolicy,
// the clock is the current UTC time, and the signed-in account comes from AccessTokenProvider.
ContinuousChunkUploader::ContinuousChunkUploader(QString folder, UploadFunction upload,
                                                 std::function<QDateTime()> clock, double chunkSeconds,
                                                 std::function<std::optional<QString>()> signedInUserId,
                                                 QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_upload(upload ? std::move(upload)
                      : UploadFunction([](RecordingUpload recording) {
                            return RecordingRoutes::uploadRecording(std::move(recording), uploadPolicy());
                        }))
    , m_clock(clock ? std::move(clock) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
    , m_chunkSeconds(chunkSeconds)
    , m_signedInUserId(signedInUserId ? std::move(signedInUserId)
                                      : std::function<std::optional<QString>()>(&AccessTokenProvider::sharedSignedInUserId))
    , m_index(m_folder.isEmpty() ? QHash<QString, ContinuousChunkIndex::Entry>()
                                 : ContinuousChunkIndex::read(m_folder, &m_indexSetAside))
{
    // A single thread keeps queued index writes and removals in order, so an older snapshot never
    // overwrites a newer one.
    m_diskThread.setMaxThreadCount(1);
}

ContinuousChunkUploader::~ContinuousChunkUploader()
{
    // Queued writes and removals finish before the object goes, so the last index reaches the
    // disk.
    m_diskThread.waitForDone();
}

RequestPolicy ContinuousChunkUploader::uploadPolicy()
{
    // The request timeout is passed on as whole milliseconds.
    return RecordingRoutes::uploadPolicy().onDefaultSession(
        int(std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout).count()));
}

QDateTime ContinuousChunkUploader::now() const
{
    return m_clock();
}

void ContinuousChunkUploader::chunkStarted(const QString &path, const QDateTime &start, const QString &userId)
{
    // A new entry has no end and no attempts and is not final; an entry already under that name is
    // replaced.
    m_index.insert(nameOf(path), ContinuousChunkIndex::Entry{start, {}, 0, false, userId});
    saveIndex();
}

QCoro::Task<> ContinuousChunkUploader::upload(QString path, QDateTime startTime)
{
    const QString name = nameOf(path);
    // operator[] makes an empty entry for a chunk that chunkStarted never saw, so that chunk has
    // no account and is deleted below.
    ContinuousChunkIndex::Entry &entry = m_index[name];
    entry.start = startTime.isValid() ? startTime : now();
    entry.end = now();
    // A copy is taken before the await, because later changes to m_index can invalidate the
    // reference.
    const ContinuousChunkIndex::Entry times = entry;
    if (times.userId.isEmpty()) {
        // Recorded while nobody was signed in: it is nobody's to send.
        KLOG_WARNING(Audio, u"Deleted continuous chunk %1: recorded for no account"_s.arg(name));
        forget(name, true);
        co_return;
    }
    saveIndex();
    QCoro::Task<> sending = send(std::move(path), times);
    co_await std::move(sending);
}

void ContinuousChunkUploader::sessionRenewed()
{
    // Chunks that were waiting for a renewed session can be picked again at the next
    // sendLeftovers.
    m_awaitingRenewal.clear();
}

QCoro::Task<> ContinuousChunkUploader::deleteChunksOf(QString userId, QStringList skip)
{
    QSet<QString> skipped;
    for (const QString &path : skip)
        skipped.insert(nameOf(path));
    QStringList paths;
    for (auto it = m_index.begin(); it != m_index.end();) {
        // An empty userId matches nothing, so chunks with no account are left for sendLeftovers.
        if (it->userId == userId && !userId.isEmpty() && !skipped.contains(it.key())) {
            paths.append(m_folder + u'/' + it.key());
            m_awaitingRenewal.remove(it.key());
            it = m_index.erase(it);
        } else {
            ++it;
        }
    }
    // With no folder nothing is on disk, and the in-memory entries are already gone.
    if (m_folder.isEmpty() || paths.isEmpty())
        co_return;
    saveIndex();
    // After the index write queued before, on the same thread.
    QFuture<int> removing = QtConcurrent::run(&m_diskThread, [paths] {
        int removed = 0;
        for (const QString &path : paths)
            removed += ContinuousChunkFolder::removeChunk(path) ? 1 : 0;
        return removed;
    });
    // The count covers only files that removeChunk accepted; any other file stays on disk but is
    // no longer in the index.
    const int removed = co_await std::move(removing);
    KLOG_INFO(Audio, u"Deleted %1 continuous chunks of the account signing out"_s.arg(removed));
}

void ContinuousChunkUploader::discard(const QString &path)
{
    forget(nameOf(path), true);
}

void ContinuousChunkUploader::sendLeftovers(int limit, const QStringList &skip)
{
    if (m_folder.isEmpty())
        return;
    QSet<QString> skipped;
    for (const QString &path : skip)
        skipped.insert(nameOf(path));
    const QDateTime now = this->now();
    // Read once, so every chunk in this pass is matched against the same account; nullopt matches
    // no chunk.
    const std::optional<QString> signedIn = m_signedInUserId();
    struct Waiting
    {
        QString path;
        ContinuousChunkIndex::Entry times;
    };
    QList<Waiting> waiting;
    QSet<QString> present;
    bool changed = false;
    for (const ContinuousChunkFolder::Chunk &chunk : ContinuousChunkFolder::chunks(m_folder)) {
        present.insert(chunk.name);
        if (skipped.contains(chunk.name) || m_inFlight.contains(chunk.name))
            continue;
        // A chunk the index does not know gets its times from its file: with chunkSeconds 1.5 and
        // a modified time of 10:00:05.000, start is 10:00:03.500, end is 10:00:05.000, and there
        // is no account.
        ContinuousChunkIndex::Entry times = m_index.value(
            chunk.name, {chunk.modified.addMSecs(-qint64(m_chunkSeconds * 1000)), chunk.modified, 0, false, {}});
        // A chunk a crash cut short ended when it was last written.
        if (!times.end.isValid())
            times.end = chunk.modified;
        // The index is a file in the user's folder: a start in the future
        // would keep the chunk from the age cap for ever. It began no later
        // than it was last written, nor than now; kept so, so it ages.
        const QDateTime latestStart = std::min(chunk.modified, now);
        // Only a stored entry is corrected and saved; made-up times are corrected for this pass
        // only.
        if (times.start > latestStart) {
            times.start = latestStart;
            if (const auto entry = m_index.find(chunk.name); entry != m_index.end()) {
                entry->start = latestStart;
                changed = true;
            }
        }
        // This branch applies only to chunks missing from an index that was set aside when the
        // uploader was built.
        if (times.userId.isEmpty() && m_indexSetAside && !m_index.contains(chunk.name)) {
            // The index that named its account was set aside: it is sent to
            // no one, and kept until the age cap.
            if (times.start.secsTo(now) <= maxAgeSeconds)
                continue;
        } else if (times.userId.isEmpty()) {
            // Left by an earlier version, or recorded while nobody was signed
            // in: whose it is nobody knows, so it goes to no one.
            KLOG_WARNING(Audio, u"Deleted continuous chunk %1: recorded for no account"_s.arg(chunk.name));
            ContinuousChunkFolder::removeChunk(chunk.path);
            m_index.remove(chunk.name);
            changed = true;
            continue;
        }
        // Age counts from the start, so a chunk kept by the set-aside branch is deleted here once
        // it is older than maxAgeSeconds.
        if (times.start.secsTo(now) > maxAgeSeconds) {
            KLOG_WARNING(Audio, u"Deleted continuous chunk %1: not uploaded within 24 h"_s.arg(chunk.name));
            ContinuousChunkFolder::removeChunk(chunk.path);
            m_index.remove(chunk.name);
            changed = true;
            continue;
        }
        // Another account's chunk waits for its own sign-in, or for the age cap.
        if (!times.final && times.userId == signedIn && !m_awaitingRenewal.contains(chunk.name))
            waiting.append({chunk.path, times});
    }
    // Entries whose file is gone.
    for (auto it = m_index.begin(); it != m_index.end();) {
        // In-flight and skipped names keep their entries whether or not the scan saw their file.
        if (!present.contains(it.key()) && !m_inFlight.contains(it.key()) && !skipped.contains(it.key())) {
            it = m_index.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        saveIndex();
    // Oldest start first, so the earliest audio goes first and limit caps how many uploads begin
    // in this pass.
    std::sort(waiting.begin(), waiting.end(),
              [](const Waiting &a, const Waiting &b) { return a.times.start < b.times.start; });
    // Each send is started without being awaited; the in-flight check in send keeps a chunk from
    // going out twice.
    for (const Waiting &chunk : waiting.first(std::min<qsizetype>(limit, waiting.size())))
        send(chunk.path, chunk.times);
}

QCoro::Task<> ContinuousChunkUploader::send(QString path, ContinuousChunkIndex::Entry times)
{
    const QString name = nameOf(path);
    // A second send for a name that is already out returns at once.
    if (m_inFlight.contains(name))
        co_return;
    m_inFlight.insert(name);
    // If the uploader is destroyed while the upload is awaited, the check below returns without
    // touching any member, settling or emitting.
    const QPointer<ContinuousChunkUploader> self(this);

    RecordingUpload recording;
    recording.filePath = path;
    recording.contentType = QString::fromLatin1(contentType);
    recording.startTime = times.start;
    recording.endTime = times.end;
    recording.recordingType = u"audio"_s;
    recording.recordingMode = u"continuous"_s;
    recording.userId = times.userId;
    KLOG_INFO(Audio, u"Uploading continuous chunk: %1 bytes"_s.arg(QFileInfo(path).size()));

    QCoro::Task<RecordingStoreReply<RecordingUploadResponse>> sending = m_upload(std::move(recording));
    const RecordingStoreReply<RecordingUploadResponse> reply = co_await std::move(sending);
    if (!self)
        co_return;
    const int status = reply.status;
    using NotSent = RecordingStoreReply<RecordingUploadResponse>::NotSent;
    // With noURL nothing changes: attempts stay the same and the chunk is picked again by a later
    // sendLeftovers.
    if (reply.notSent == NotSent::noURL) {
        // A setting to mend, not the store's failure: the chunk waits, within the age cap.
        KLOG_ERROR(Audio, u"Failed to create upload URL for continuous chunk"_s);
    } else if (reply.notSent == NotSent::localFailure) {
        // The file is gone or unreadable: nothing to send, now or later.
        KLOG_ERROR(Audio, u"Failed to upload continuous chunk: "_s + reply.failure);
        // A file that vanished only loses its entry; one still there is marked final and waits for
        // the age cap.
        if (!QFileInfo::exists(path))
            forget(name, false);
        else
            settle(name, path, RecordingUploadOutcome(RecordingUploadOutcome::Kind::final));
    } else {
        if (reply.outcome.kind() == RecordingUploadOutcome::Kind::waitsForSignIn)
            KLOG_INFO(Audio, u"Continuous chunk kept until sign-in"_s);
        else if (!reply.failure.isEmpty())
            KLOG_ERROR(Audio, u"Failed to upload continuous chunk: "_s + reply.failure);
        else if (reply.notHttp)
            KLOG_ERROR(Audio, u"Invalid response for continuous chunk upload"_s);
        else if (reply.outcome.kind() == RecordingUploadOutcome::Kind::uploaded)
            KLOG_INFO(Audio, u"✅ Continuous chunk uploaded successfully"_s);
        else if (reply.outcome.kind() == RecordingUploadOutcome::Kind::alreadyStored)
            KLOG_INFO(Audio, u"Continuous chunk already stored"_s);
        else
            KLOG_ERROR(Audio, u"Continuous chunk upload failed (%1): "_s.arg(status)
                                  + reply.replyText.value_or(u"unknown error"_s));
        // The log branches above only choose the message; settle acts on the outcome alone.
        settle(name, path, reply.outcome);
    }
    m_inFlight.remove(name);
    // Emitted for every reply, with the status as received, after the name has left m_inFlight.
    Q_EMIT uploadEnded(name, status);
}

void ContinuousChunkUploader::settle(const QString &name, const QString &path, const RecordingUploadOutcome &outcome)
{
    switch (outcome.kind()) {
    case RecordingUploadOutcome::Kind::uploaded:
    case RecordingUploadOutcome::Kind::alreadyStored:
        // No warning is logged for a file that is already gone; the entry is forgotten either way.
        if (!ContinuousChunkFolder::removeChunk(path) && QFileInfo::exists(path))
            KLOG_WARNING(Audio, u"Failed to delete chunk %1: not a file of this user's"_s.arg(name));
        forget(name, false);
        break;
    case RecordingUploadOutcome::Kind::retryLater:
        countFailure(name);
        break;
    // Nothing changes; sendLeftovers offers the chunk again once its account is the signed-in one.
    case RecordingUploadOutcome::Kind::waitsForSignIn:
        break;
    case RecordingUploadOutcome::Kind::waitsForRenewedSession:
        // sendLeftovers skips it until sessionRenewed clears the set.
        m_awaitingRenewal.insert(name);
        break;
    case RecordingUploadOutcome::Kind::final:
        // The store answered; it may even have kept it. Not sent again.
        if (m_index.contains(name)) {
            m_index[name].final = true;
            saveIndex();
        }
        break;
    }
}

void ContinuousChunkUploader::countFailure(const QString &name)
{
    // A chunk deleted meanwhile (its account signed out) has nothing to count.
    if (!m_index.contains(name))
        return;
    ContinuousChunkIndex::Entry &entry = m_index[name];
    // Counted, not capped: a chunk goes only with a 200 or the age cap, so
    // no outage shorter than a day loses what the microphone heard.
    ++entry.attempts;
    saveIndex();
}

void ContinuousChunkUploader::forget(const QString &name, bool removeFile)
{
    // The file goes through the checks in removeChunk, and a failure there is not reported.
    if (removeFile)
        ContinuousChunkFolder::removeChunk(m_folder + u'/' + name);
    m_index.remove(name);
    // Saved even when the name was not in the index.
    saveIndex();
}

void ContinuousChunkUploader::saveIndex()
{
    if (m_folder.isEmpty())
        return;
    (void)QtConcurrent::run(&m_diskThread, [folder = m_folder, json = ContinuousChunkIndex::toJson(m_index)] {
        if (const std::optional<QString> error = ContinuousChunkIndex::write(folder, json))
            KLOG_WARNING(Audio, u"Failed to write the continuous chunk index: "_s + *error);
    });
}
