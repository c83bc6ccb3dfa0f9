/*
 * Saves a finished meeting in phases. A worker thread picks the transcript (the longer of disk and
 * input, else a backup) and refills the raw transcript file if it is blank. The coroutine then
 * fetches a summary when there is a transcript and summaries are not skipped. A second worker
 * writes the summary, transcript, metadata and pending-upload files and runs the verification. The
 * verification warning, the uploads and the success notice then follow in that order, and every
 * service function is checked before it is called.
 */
#include "Recording/MeetingSaver.h"

#include "Recording/MeetingFolder.h"
#include "Recording/MeetingMetadata.h"
#include "Recording/MeetingSummaryParser.h"
#include "Recording/PendingMeetingUploads.h"
#include "Recording/TranscriptVerification.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Notifications/DesktopNotifier.h"

#include <QDir>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace {

// Length in QString units, used only in log lines.
QString count(const QString &text)
{
    return QString::number(text.size());
}

// Logged, never fatal: the other files are still worth writing.
void writeFile(const QString &folder, const QString &name, const QString &text)
{
    // writeAtomically returns a message only on failure; an empty optional means the file was
    // written.
    if (const std::optional<QString> failure = MeetingFolder::writeAtomically(QDir(folder).filePath(name), text.toUtf8()))
        KLOG_ERROR(Audio, u"Failed to write "_s + name + u": "_s + *failure);
}

QString readFile(const QString &folder, const QString &name)
{
    // A missing or unreadable file reads as an empty string, which callers treat as no transcript.
    return MeetingFolder::readText(QDir(folder).filePath(name)).value_or(QString());
}

// The transcript worth saving: the longest kept on disk or handed in, then
// the backups, for a recording that lost its own.
QString transcriptToSave(const QString &folder, QString transcript)
{
    const QString existing = readFile(folder, MeetingFolder::transcriptFile);
    // Only a strictly longer file wins, e.g. 1200 chars on disk beat 900 handed in; at equal
    // length the handed-in text is kept.
    if (existing.size() > transcript.size()) {
        KLOG_INFO(Audio, u"Using existing transcript file content: "_s + count(existing) + u" chars"_s);
        transcript = existing;
    }
    // Whitespace-only text counts as empty, so a transcript of blank lines still goes to recovery.
    if (!transcript.trimmed().isEmpty())
        return transcript;
    KLOG_ERROR(Audio, u"❌ CRITICAL: Empty transcript! Attempting recovery from backup files..."_s);
    // The backup file is tried before the raw transcript, and the first non-blank one is returned
    // as read, untrimmed.
    for (const QString &name : {MeetingFolder::backupFile, MeetingFolder::rawTranscriptFile}) {
        const QString recovered = readFile(folder, name);
        if (!recovered.trimmed().isEmpty()) {
            KLOG_WARNING(Audio, u"Recovered transcript from "_s + name + u": "_s + count(recovered) + u" chars"_s);
            return recovered;
        }
    }
    KLOG_ERROR(Audio, u"❌❌❌ TOTAL FAILURE: No transcript could be recovered!"_s);
    // An empty result makes save() write the lost-transcript marker instead.
    return QString();
}

// Builds the body of the pending file: the step names always include diarization and
// recording_upload, and completion_report with its payload is added only when the context names a
// recording task.
QJsonObject pendingUploads(const MeetingRecord &meeting, double duration, bool hasSummary, const QString &summary,
                           const std::optional<MeetingContext> &context)
{
    QJsonArray names{u"diarization"_s, u"recording_upload"_s};
    QJsonObject pending;
    // Every later attempt reports against this copy, whatever the backend says by then.
    if (context)
        pending.insert("context"_L1, context->toJson());
    if (context && context->namesRecordingTask()) {
        names.append(u"completion_report"_s);
        // The text is parsed only when a summary was generated; a transcript standing in for the
        // summary yields no items.
        const MeetingSummaryParser::Parsed parsed = MeetingSummaryParser::parse(hasSummary ? summary : QString());
        QString reportedSummary = hasSummary ? summary : QString();
        // Default text when there is no summary: duration is truncated to whole minutes, e.g.
        // 754.9 s gives 754 / 60 = 12 minutes.
        if (reportedSummary.isEmpty())
            reportedSummary = u"Meeting recording completed. Duration: "_s + QString::number(qint64(duration) / 60)
                              + u" minutes."_s;
        QJsonObject report{
            {u"task_id"_s, *context->taskId},
            {u"recording_subtask_id"_s, *context->recordingSubtaskId},
            {u"transcript_path"_s, meeting.folderPath},
            {u"duration"_s, duration},
            {u"summary"_s, reportedSummary},
        };
        // Item lists that come out empty are left out of the report, not sent as empty arrays.
        if (!parsed.actionItems.isEmpty())
            report.insert("action_items"_L1, QJsonArray::fromStringList(parsed.actionItems));
        if (!parsed.keyDecisions.isEmpty())
            report.insert("key_decisions"_L1, QJsonArray::fromStringList(parsed.keyDecisions));
        pending.insert("completion_report"_L1, report);
    }
    pending.insert("pending"_L1, names);
    // Whose they are: sent only under this account.
    if (!meeting.userId.isEmpty())
        pending.insert(PendingMeetingUploads::userIdKey, meeting.userId);
    return pending;
}

} // namespace

MeetingSaver::Services MeetingSaver::Services::desktop()
{
    Services services;
    // Awaited inside this coroutine, so the helper, a local of its frame, lives until the summary
    // comes back.
    services.generateFinalSummary = [](QString transcript) -> QCoro::Task<FinalSummary> {
        const FastLLMHelper helper;
        QCoro::Task<FinalSummary> asking = helper.generateFinalSummary(std::move(transcript));
        co_return co_await std::move(asking);
    };
    services.notify = [](const QString &title, const QString &body) { DesktopNotifier::shared().notify(title, body); };
    services.now = [] { return QDateTime::currentDateTime(); };
    return services;
}

MeetingSaver::MeetingSaver(Services services)
    : m_services(std::move(services))
{
}

QCoro::Task<> MeetingSaver::save(MeetingRecord meeting, QString transcript, Options options) const
{
    // Copied: the saving may outlive the recorder's turn that started it.
    const Services services = m_services;
    const QString folder = meeting.folderPath;
    KLOG_INFO(Audio, u"Starting saveMeetingFiles with transcript of "_s + count(transcript) + u" chars"_s);

    // Disk reads and writes run on the thread pool, and the coroutine resumes with the chosen
    // text; the lambda works on copies of folder and transcript.
    QFuture<QString> choosing = QtConcurrent::run([folder, transcript] {
        const QString chosen = transcriptToSave(folder, transcript);
        // The writer's own file stays unless it lost what was said.
        if (!chosen.isEmpty() && readFile(folder, MeetingFolder::rawTranscriptFile).trimmed().isEmpty()) {
            writeFile(folder, MeetingFolder::rawTranscriptFile, chosen);
            KLOG_INFO(Audio, u"Saved raw transcript: "_s + count(chosen) + u" chars"_s);
        }
        return chosen;
    });
    const QString chosen = co_await std::move(choosing);

    std::optional<QString> summary;
    // With no transcript there is no summary call and no skip message, and `summary` stays empty.
    if (!chosen.isEmpty() && !options.skipSummary) {
        QCoro::Task<std::optional<QString>> summarising = summaryOf(services, chosen);
        summary = co_await std::move(summarising);
    } else if (!chosen.isEmpty()) {
        KLOG_INFO(Audio, u"Summary skipped: the program is quitting"_s);
    }
    const bool hasSummary = summary.has_value();
    // A given end time (a meeting found unfinished) wins; otherwise the injected clock is used, or
    // the system clock when none is set.
    const QDateTime endTime = options.endTime.value_or(services.now ? services.now() : QDateTime::currentDateTime());
    const std::optional<MeetingContext> context = meeting.context;

    // Captures by value, so the worker holds its own copies of meeting, summary, chosen, context,
    // endTime and folder.
    QFuture<TranscriptVerification::Report> writing = QtConcurrent::run([=] {
        QString saved;
        // The text is chosen in this order: the summary, else the chosen transcript, else a marker
        // starting with lostTranscriptMarker that names the meeting and its start time.
        if (hasSummary) {
            saved = *summary;
            KLOG_INFO(Audio, u"Final summary saved as summary.txt: "_s + count(saved) + u" chars"_s);
        } else if (!chosen.isEmpty()) {
            saved = chosen;
            KLOG_INFO(Audio, u"Saved raw transcript as fallback to both files"_s);
        } else {
            saved = TranscriptVerification::lostTranscriptMarker + u" This is a critical failure.\n\nMeeting: "_s
                    + meeting.title + u"\nTime: "_s + meeting.startTime.toString();
        }
        // The same text goes into both files, so once a summary exists the transcript file holds
        // the summary, not the transcript.
        writeFile(folder, MeetingFolder::summaryFile, saved);
        writeFile(folder, MeetingFolder::transcriptFile, saved);

        const QJsonObject metadata = MeetingMetadata::finished(meeting, endTime, hasSummary, context);
        writeFile(folder, MeetingFolder::metadataFile, QString::fromUtf8(MeetingMetadata::toBytes(metadata)));
        KLOG_INFO(Audio, u"Meeting saved to: "_s + folder);

        // Takes only the folder, so it runs after every write above.
        const TranscriptVerification::Report report = TranscriptVerification::check(folder);
        KLOG_INFO(Audio, u"📁 TRANSCRIPT VERIFICATION:"_s);
        KLOG_DEBUG(Audio, u"📁 TRANSCRIPT VERIFICATION for "_s + meeting.title + u":"_s);
        for (const QString &line : report.lines)
            KLOG_INFO(Audio, u"  "_s + line);

        // Seconds from the meeting's start to endTime, e.g. 90500 ms gives 90.5.
        const double duration = double(meeting.startTime.msecsTo(endTime)) / 1000.0;
        // `saved` reaches the report only when hasSummary is true; otherwise pendingUploads uses
        // its minutes line, not the transcript or the marker.
        const QJsonObject pending = pendingUploads(meeting, duration, hasSummary, saved, context);
        writeFile(folder, MeetingFolder::pendingFile,
                  QString::fromUtf8(QJsonDocument(pending).toJson(QJsonDocument::Compact)));
        KLOG_INFO(Audio, u"Uploads pending: "_s + QString::number(pending.value("pending"_L1).toArray().size()));
        return report;
    });
    const TranscriptVerification::Report report = co_await std::move(writing);

    // The verification's own warning comes at once; the completion notice
    // waits for the uploads.
    if (!report.passed) {
        KLOG_CRITICAL(Audio, u"🚨🚨🚨 CRITICAL: NO VALID TRANSCRIPT SAVED FOR MEETING: "_s + meeting.title);
        if (services.notify)
            services.notify(failedTitle, u"Meeting '"_s + meeting.title
                                             + u"' transcript may not have been saved properly. Please check the meeting folder."_s);
    }

    // Quitting skips uploads even when sendUploads is set; they stay listed in the pending file
    // for the next start.
    if (options.skipSummary) {
        KLOG_INFO(Audio, u"Uploads wait for the next start: the program is quitting"_s);
    } else if (options.sendUploads && services.sendUploads) {
        // Awaited, so the saved notice below comes only after the uploads return.
        QCoro::Task<> sending = services.sendUploads(folder);
        co_await std::move(sending);
    }

    // A failed verification gets no success notice; its warning was already posted above.
    if (report.passed) {
        KLOG_INFO(Audio, u"✅ Transcript verification PASSED"_s);
        if (services.notify)
            services.notify(savedTitle, u"Your "_s + meeting.title
                                            + (hasSummary ? u" meeting has been transcribed and summarized."_s
                                                          : u" meeting transcript has been saved."_s));
    }
}

// Returns nullopt when no summary is available: no service, a thrown std::exception, a placeholder
// flag or text, or blank text. save() then writes the transcript in its place.
QCoro::Task<std::optional<QString>> MeetingSaver::summaryOf(Services services, QString transcript)
{
    KLOG_INFO(Audio, u"🔥 POST_MEETING_SUMMARY: TRIGGER - About to call generateFinalSummary with "_s + count(transcript)
                         + u" chars"_s);
    if (!services.generateFinalSummary)
        co_return std::nullopt;
    try {
        QCoro::Task<FinalSummary> asking = services.generateFinalSummary(transcript);
        const FinalSummary summary = co_await std::move(asking);
        // The waiting text is no summary: the transcript stands in for it.
        if (summary.isPlaceholder || summary.text == FastLLMHelper::summaryPlaceholder || summary.text.trimmed().isEmpty()) {
            KLOG_ERROR(Audio, u"Failed to generate final summary: the backend has not produced it yet"_s);
            co_return std::nullopt;
        }
        co_return summary.text;
    } catch (const std::exception &error) {
        KLOG_ERROR(Audio, u"Failed to generate final summary: "_s + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}
