/*
 * Keeps an in-memory index of each chunk's times, failure count and final mark, keyed by file
 * name, and saves a snapshot of it after each change. `chunkStarted` and `upload` record a chunk's
 * start and end as the recorder produces it. `sendLeftovers` scans the folder, deletes chunks past
 * the age cap, drops entries whose file is gone and starts sending the oldest waiting chunks.
 * Every send runs through `send`, which marks the name in flight, sorts the reply into deleted,
 * retried later or marked final, then clears the mark and emits `uploadEnded`.
 */
#include "Features/Meetings/Recording/ContinuousChunkUploader.h"

#include "API/Backend/BackendError.h"
#include "API/Backend/RecordingRoutes.h"
#include "Features/Meetings/Recording/ContinuousChunkFolder.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Errors/DomainError.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString utf8TextOr(const QByteArray &bytes, const QString &fallback)
{
    // Any invalid byte sequence yields the fallback, so a binary error body is logged as that
    // text.
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? fallback : text;
}

// Worth another try: the store may take it later.
bool isRetryableStatus(int status)
{
    // Example: 408, 429, 500 and 599 are retried; 404 or 301 are not, and send marks those chunks
    // final.
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// An empty `upload` or `clock` falls back to the real route and UTC time. With an empty folder the
// index stays empty, and saveIndex and sendLeftovers do nothing.
ContinuousChunkUploader::ContinuousChunkUploader(QString folder, UploadFunction upload,
                                                 std::function<QDateTime()> clock, double chunkSeconds,
                                                 QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_upload(upload ? std::move(upload)
                      : UploadFunction([](RecordingUpload recording) {
                            return RecordingRoutes::uploadRecording(std::move(recording), uploadPolicy());
                        }))
    , m_clock(clock ? std::move(clock) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
    , m_chunkSeconds(chunkSeconds)
    , m_index(m_folder.isEmpty() ? QHash<QString, ContinuousChunkIndex::Entry>() : ContinuousChunkIndex::read(m_folder))
{
    // One thread runs the queued index writes one at a time in the order they were queued, so an
    // older snapshot never lands after a newer one.
    m_diskThread.setMaxThreadCount(1);
}

ContinuousChunkUploader::~ContinuousChunkUploader()
{
    m_diskThread.waitForDone();
}

RequestPolicy ContinuousChunkUploader::uploadPolicy()
{
    return RecordingRoutes::uploadPolicy().onDefaultSession(
        int(std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout).count()));
}

QDateTime ContinuousChunkUploader::now() const
{
    return m_clock();
}

void ContinuousChunkUploader::chunkStarted(const QString &path, const QDateTime &start)
{
    // The end stays invalid until upload, so sendLeftovers can tell a chunk a crash cut short and
    // date its end from the file.
    m_index.insert(nameOf(path), ContinuousChunkIndex::Entry{start, {}, 0, false});
    saveIndex();
}

QCoro::Task<> ContinuousChunkUploader::upload(QString path, QDateTime startTime)
{
    const QString name = nameOf(path);
    // operator[] creates the entry when chunkStarted was never called; such a chunk then starts
    // and ends at about now.
    ContinuousChunkIndex::Entry &entry = m_index[name];
    entry.start = startTime.isValid() ? startTime : now();
    entry.end = now();
    // A copy, because a reference into the hash would not survive later inserts while send awaits.
    const ContinuousChunkIndex::Entry times = entry;
    saveIndex();
    QCoro::Task<> sending = send(std::move(path), times);
    co_await std::move(sending);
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
        // A chunk the index lacks is dated back one chunk length from its modification time: with
        // chunkSeconds 300 and a file modified at 10:05, it runs from 10:00 to 10:05.
        ContinuousChunkIndex::Entry times = m_index.value(
            chunk.name, {chunk.modified.addMSecs(-qint64(m_chunkSeconds * 1000)), chunk.modified, 0, false});
        // A chunk a crash cut short ended when it was last written.
        if (!times.end.isValid())
            times.end = chunk.modified;
        // Age counts from the start, and final chunks are deleted here too. Example: a start 86401
        // s ago is past the 86400 s cap.
        if (times.start.secsTo(now) > maxAgeSeconds) {
            KLOG_WARNING(Audio, u"Deleted continuous chunk %1: not uploaded within 24 h"_s.arg(chunk.name));
            ContinuousChunkFolder::removeChunk(chunk.path);
            m_index.remove(chunk.name);
            changed = true;
            continue;
        }
        if (!times.final)
            waiting.append({chunk.path, times});
    }
    // Entries whose file is gone.
    for (auto it = m_index.begin(); it != m_index.end();) {
        // Skipped and in-flight names keep their entries even without a file in this scan.
        if (!present.contains(it.key()) && !m_inFlight.contains(it.key()) && !skipped.contains(it.key())) {
            it = m_index.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        saveIndex();
    // Oldest start first: with five waiting and limit 2, the two oldest go. Limit 0 does only the
    // cleanup.
    std::sort(waiting.begin(), waiting.end(),
              [](const Waiting &a, const Waiting &b) { return a.times.start < b.times.start; });
    // The tasks are not awaited; each send clears its own in-flight mark.
    for (const Waiting &chunk : waiting.first(std::min<qsizetype>(limit, waiting.size())))
        send(chunk.path, chunk.times);
}

QCoro::Task<> ContinuousChunkUploader::send(QString path, ContinuousChunkIndex::Entry times)
{
    const QString name = nameOf(path);
    // A name already in flight returns at once, so one chunk never has two uploads running.
    if (m_inFlight.contains(name))
        co_return;
    m_inFlight.insert(name);
    // The uploader may be destroyed while the upload is awaited; each branch checks this before
    // touching members.
    const QPointer<ContinuousChunkUploader> self(this);

    RecordingUpload recording;
    recording.filePath = path;
    recording.contentType = QString::fromLatin1(contentType);
    recording.startTime = times.start;
    recording.endTime = times.end;
    recording.recordingType = u"audio"_s;
    recording.recordingMode = u"continuous"_s;
    KLOG_INFO(Audio, u"Uploading continuous chunk: %1 bytes"_s.arg(QFileInfo(path).size()));

    // Stays 0 when no HTTP reply came or the call threw.
    int status = 0;
    try {
        QCoro::Task<HttpResponse> sending = m_upload(std::move(recording));
        const HttpResponse response = co_await std::move(sending);
        if (!self)
            co_return;
        status = response.statusCode;
        if (!response.isHttp()) {
            KLOG_ERROR(Audio, u"Invalid response for continuous chunk upload"_s);
            countFailure(name);
        } else if (status == 200) {
            KLOG_INFO(Audio, u"✅ Continuous chunk uploaded successfully"_s);
            // A failed removal is reported only while the file still exists. The entry is
            // forgotten either way, so the chunk is not sent again.
            if (!ContinuousChunkFolder::removeChunk(path) && QFileInfo::exists(path))
                KLOG_WARNING(Audio, u"Failed to delete chunk %1: not a file of this user's"_s.arg(name));
            forget(name, false);
        } else {
            KLOG_ERROR(Audio, u"Continuous chunk upload failed (%1): "_s.arg(status)
                                  + utf8TextOr(response.body, u"unknown error"_s));
            if (isRetryableStatus(status)) {
                countFailure(name);
            } else if (m_index.contains(name)) {
                // The store answered; it may even have kept it. Not sent again.
                m_index[name].final = true;
                saveIndex();
            }
        }
    } catch (const BackendError &error) {
        if (!self)
            co_return;
        // Neither a missing sign-in nor a bad upload URL is counted; the chunk waits for a later
        // sendLeftovers.
        if (error.kind() == BackendError::Kind::NotSignedIn) {
            KLOG_INFO(Audio, u"Continuous chunk kept until sign-in"_s);
        } else if (error.kind() == BackendError::Kind::InvalidURL) {
            // A setting to mend, not the store's failure: the chunk waits, within the age cap.
            KLOG_ERROR(Audio, u"Failed to create upload URL for continuous chunk"_s);
        } else {
            KLOG_ERROR(Audio, u"Failed to upload continuous chunk: "_s + error.description());
            countFailure(name);
        }
    } catch (const DomainError &error) {
        if (!self)
            co_return;
        // The file is gone or unreadable: nothing to send, now or later.
        KLOG_ERROR(Audio, u"Failed to upload continuous chunk: "_s + error.description());
        // A file that is gone loses its entry; one still there is marked final and kept until the
        // age cap.
        if (!QFileInfo::exists(path))
            forget(name, false);
        else if (m_index.contains(name)) {
            m_index[name].final = true;
            saveIndex();
        }
    } catch (const KestrinError &error) {
        if (!self)
            co_return;
        KLOG_ERROR(Audio, u"Failed to upload continuous chunk: "_s + error.description());
        countFailure(name);
    }
    m_inFlight.remove(name);
    Q_EMIT uploadEnded(name, status);
}

void ContinuousChunkUploader::countFailure(const QString &name)
{
    // An unknown name gets an entry whose start is now, so the age cap counts from this failure.
    ContinuousChunkIndex::Entry &entry = m_index[name];
    if (!entry.start.isValid())
        entry.start = now();
    // Counted, not capped: a chunk goes only with a 200 or the age cap, so
    // no outage shorter than a day loses what the microphone heard.
    ++entry.attempts;
    saveIndex();
}

void ContinuousChunkUploader::forget(const QString &name, bool removeFile)
{
    if (removeFile)
        ContinuousChunkFolder::removeChunk(m_folder + u'/' + name);
    m_index.remove(name);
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
