/*
 * Sends each folder's owed steps one folder run at a time. run() waits on m_running and
 * folderRunEnded, reads and cleans the list on a worker thread and checks its account against the
 * signed-in user. It then walks the fixed step order through MeetingUploadSteps, writing the list
 * back after every outcome. runAll finds the folders that owe something, off the GUI thread, and
 * runs them one after another. scheduleRetry rearms a one-shot timer before each sweep. Every
 * await re-checks a QPointer to this, since the object may be destroyed while waiting.
 */
#include "Recording/PendingMeetingUploads.h"

#include "API/Backend/MeetingContext.h"
#include "Recording/MeetingFolder.h"
#include "Recording/MeetingUploadSteps.h"
#include "Recording/PendingUploadList.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "KestrinShared/API/AccessTokenProvider.h"
#include "KestrinShared/Errors/DecodingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace {

QString pendingPath(const QString &folder)
{
    return QDir(folder).filePath(MeetingFolder::pendingFile);
}

// Read and cleaned off the GUI thread: the file may be a megabyte of names.
PendingUploadList::Read readPending(const QString &folder)
{
    PendingUploadList::Read read = PendingUploadList::read(folder);
    // A damaged or oversized list is still returned; the caller only acts on read.list.
    if (read.damaged)
        KLOG_ERROR(Audio, u"Unreadable list of pending uploads in "_s + QFileInfo(folder).fileName());
    if (read.tooLarge)
        KLOG_ERROR(Audio, u"The list of pending uploads in "_s + QFileInfo(folder).fileName()
                              + u" is over 1 MiB, not one this program wrote: left as it is, nothing sent"_s);
    return read;
}

// The list as it stands now, or its removal once nothing is owed.
void keepPending(const QString &folder, const QJsonObject &pending)
{
    // A missing "pending" key also reads as empty, so passing an empty object deletes the file;
    // run() drops an ownerless list this way.
    if (pending.value("pending"_L1).toArray().isEmpty()) {
        QFile::remove(pendingPath(folder));
        KLOG_INFO(Audio, u"Nothing left to send for meeting "_s + QFileInfo(folder).fileName());
        return;
    }
    // A failed write is only logged, and the file on disk keeps its previous content.
    if (const std::optional<QString> failure = MeetingFolder::writeAtomically(
            pendingPath(folder), QJsonDocument(pending).toJson(QJsonDocument::Compact)))
        KLOG_ERROR(Audio, u"Failed to write "_s + MeetingFolder::pendingFile + u": "_s + *failure);
}

QJsonObject withoutStep(QJsonObject pending, const QString &step)
{
    // The list is cleaned: each step is in it once at most.
    QJsonArray names = pending.value("pending"_L1).toArray();
    // Iterates backwards so removeAt never shifts an unvisited entry.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        if (names.at(i).toString() == step)
            names.removeAt(i);
    pending.insert("pending"_L1, names);
    QJsonObject attempts = pending.value("attempts"_L1).toObject();
    attempts.remove(step);
    // No empty "attempts" object is left behind.
    if (attempts.isEmpty())
        pending.remove("attempts"_L1);
    else
        pending.insert("attempts"_L1, attempts);
    return pending;
}

QStringList meetingFoldersOwing(const QString &root)
{
    QStringList folders;
    // Only direct subfolders that are not symlinks, sorted by name, which sets runAll's order.
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QFileInfo pending(pendingPath(entry.absoluteFilePath()));
        // The pending file must be a regular file, not a symlink.
        if (pending.isFile() && !pending.isSymLink())
            folders.append(entry.absoluteFilePath());
    }
    return folders;
}

// The context the meeting's start got; an older list names the task only.
std::optional<MeetingContext> contextOf(const QJsonObject &pending)
{
    if (pending.value("context"_L1).isObject()) {
        try {
            return MeetingContext::fromJson(pending.value("context"_L1));
        } catch (const DecodingError &error) {
            KLOG_ERROR(Audio, u"Unreadable meeting context in "_s + MeetingFolder::pendingFile + u": "_s
                                  + error.description());
        }
    }
    const QJsonObject report = pending.value("completion_report"_L1).toObject();
    // Both ids must be JSON strings; otherwise there is no context, and runStep marks the report
    // failed.
    if (!report.value("task_id"_L1).isString() || !report.value("recording_subtask_id"_L1).isString())
        return std::nullopt;
    // Only these three fields are set; the rest keep their defaults.
    MeetingContext context;
    context.hasMeeting = true;
    context.taskId = report.value("task_id"_L1).toString();
    context.recordingSubtaskId = report.value("recording_subtask_id"_L1).toString();
    return context;
}

PendingMeetingUploads::Services withDefaults(PendingMeetingUploads::Services services)
{
    if (!services.signedInUserId)
        services.signedInUserId = &AccessTokenProvider::sharedSignedInUserId;
    return services;
}

} // namespace

PendingMeetingUploads::PendingMeetingUploads(Services services, QObject *parent)
    : QObject(parent)
    , m_services(withDefaults(std::move(services)))
    , m_retryTimer(m_services.timers ? m_services.timers() : QtOneShotTimer::factory()())
{
}

PendingMeetingUploads::~PendingMeetingUploads() = default;

QCoro::Task<> PendingMeetingUploads::run(QString folder)
{
    const QPointer<PendingMeetingUploads> self(this);
    // The signal fires for any folder's end, so the loop re-checks its own folder until no run
    // holds it.
    while (m_running.contains(folder)) {
        co_await qCoro(this, &PendingMeetingUploads::folderRunEnded);
        if (!self)
            co_return;
    }
    m_running.insert(folder);
    const QString name = QFileInfo(folder).fileName();

    QFuture<PendingUploadList::Read> reading = QtConcurrent::run(readPending, folder);
    const PendingUploadList::Read read = co_await std::move(reading);
    if (!self)
        co_return;
    std::optional<QJsonObject> pending = read.list;

    const QString owner = pending ? pending->value(userIdKey).toString() : QString();
    if (pending && owner.isEmpty()) {
        // Whose they are nobody knows (an earlier version wrote the list), so
        // they go to no one.
        KLOG_WARNING(Audio, u"Dropped the pending uploads of meeting "_s + name
                                + u": they name no account; the meeting's files stay"_s);
        QFuture<void> dropping = QtConcurrent::run(keepPending, folder, QJsonObject());
        co_await std::move(dropping);
        if (!self)
            co_return;
        pending.reset();
    } else if (pending && m_services.signedInUserId() != owner) {
        KLOG_INFO(Audio, u"Uploads of meeting "_s + name + u" wait for their account's sign-in"_s);
        pending.reset();
    }
    if (pending) {
        // Names this program does not send would keep the list forever; the
        // reading left them out already, and the list on disk follows.
        if (read.droppedNames > 0) {
            KLOG_WARNING(Audio, u"Dropped %1 unknown pending uploads of meeting "_s.arg(read.droppedNames) + name);
            QFuture<void> keeping = QtConcurrent::run(keepPending, folder, *pending);
            co_await std::move(keeping);
            if (!self)
                co_return;
        }
        // The order comes from PendingUploadList::steps(); steps the list does not name are
        // skipped.
        for (const QString &step : PendingUploadList::steps()) {
            if (!pending->value("pending"_L1).toArray().contains(step))
                continue;
            QCoro::Task<MeetingUploadOutcome> sending = runStep(folder, step, *pending, owner);
            const MeetingUploadOutcome outcome = co_await std::move(sending);
            if (!self)
                co_return;
            bool goOn = true;
            switch (outcome) {
            // Taken or refused for good: the step leaves the list either way.
            case MeetingUploadOutcome::sent:
            case MeetingUploadOutcome::failed:
                *pending = withoutStep(*pending, step);
                break;
            // Nothing is counted; the rewrite below keeps the list as it was and the run stops.
            case MeetingUploadOutcome::waitingForSignIn:
                goOn = false;
                break;
            case MeetingUploadOutcome::retry: {
                QJsonObject attempts = pending->value("attempts"_L1).toObject();
                // The failed try is counted here. Stored attempts of 4 give made = 5, which
                // reaches maxAttempts and drops the step, so each step is tried at most five
                // times.
                const int made = PendingUploadList::attemptsAt(*pending, step) + 1;
                if (made >= maxAttempts) {
                    KLOG_ERROR(Audio, u"Gave up sending "_s + step + u" of meeting "_s + name + u" after "_s
                                          + QString::number(made) + u" attempts; its files stay"_s);
                    *pending = withoutStep(*pending, step);
                } else {
                    attempts.insert(step, made);
                    pending->insert("attempts"_L1, attempts);
                    KLOG_WARNING(Audio, u"Will send "_s + step + u" of meeting "_s + name + u" again (attempt "_s
                                            + QString::number(made) + u" of "_s + QString::number(maxAttempts)
                                            + u" failed)"_s);
                    // Speaker labels are no reason to hold the recording back:
                    // it goes now, without them, and the diarization is tried
                    // again on its own. A later step waits its turn.
                    goOn = step == diarizationStep;
                }
                break;
            }
            }
            // Kept after every step, so a step taken is never sent twice.
            QFuture<void> keeping = QtConcurrent::run(keepPending, folder, *pending);
            co_await std::move(keeping);
            if (!self)
                co_return;
            if (!goOn)
                break;
        }
    }
    // Reached only while this still exists; every early return above happens after destruction.
    m_running.remove(folder);
    Q_EMIT folderRunEnded(folder);
}

// `pending` is a snapshot; the caller applies the outcome to its own copy.
QCoro::Task<MeetingUploadOutcome> PendingMeetingUploads::runStep(QString folder, QString step, QJsonObject pending,
                                                                 QString userId)
{
    if (step == diarizationStep) {
        QCoro::Task<MeetingUploadOutcome> sending = MeetingUploadSteps::uploadAudioForDiarization(folder, userId);
        co_return co_await std::move(sending);
    }
    if (step == recordingUploadStep) {
        QCoro::Task<MeetingUploadOutcome> sending = MeetingUploadSteps::uploadRecording(folder, userId);
        co_return co_await std::move(sending);
    }
    const std::optional<MeetingContext> context = contextOf(pending);
    // Without a context or a manager the report can never go, so it is marked failed and leaves
    // the list.
    if (!context || !m_services.contextManager) {
        KLOG_INFO(API, u"No task context for completed recording"_s);
        co_return MeetingUploadOutcome::failed;
    }
    QCoro::Task<MeetingUploadOutcome> reporting = MeetingUploadSteps::reportCompletion(
        *m_services.contextManager, *context, pending.value("completion_report"_L1).toObject(), userId);
    co_return co_await std::move(reporting);
}

QCoro::Task<> PendingMeetingUploads::runAll()
{
    const QString root = m_services.meetingsRoot;
    QFuture<QStringList> finding = QtConcurrent::run(meetingFoldersOwing, root);
    const QStringList folders = co_await std::move(finding);
    const QPointer<PendingMeetingUploads> self(this);
    for (const QString &folder : folders) {
        if (!self)
            co_return;
        // A folder already being run is skipped, not waited for.
        if (m_running.contains(folder))
            continue;
        // Folders are run one at a time, in name order.
        QCoro::Task<> sending = run(folder);
        co_await std::move(sending);
    }
}

void PendingMeetingUploads::startPeriodicRetry()
{
    scheduleRetry();
}

void PendingMeetingUploads::scheduleRetry()
{
    const QPointer<PendingMeetingUploads> self(this);
    m_retryTimer->start(retryInterval, [self] {
        if (!self)
            return;
        // Rearmed before the sweep. runAll's task is started and not awaited, so a slow sweep can
        // still be running when the next one begins; busy folders are then skipped.
        self->scheduleRetry();
        self->runAll();
    });
}
