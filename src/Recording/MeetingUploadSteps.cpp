/*
 * Implements the upload steps of a saved meeting as coroutines, each returning a
 * MeetingUploadOutcome. Diarization sends the audio and, on success, writes the diarized text to
 * its own file and over the main transcript. The recording upload sends the audio with the
 * metadata's times, and the diarized file if it exists, so it carries a transcript only when
 * diarization has already run. The completion report passes the stored report's fields to the
 * context manager. Disk work runs on the thread pool, and one shared helper maps store replies
 * that were not kept to outcomes.
 */
#include "Recording/MeetingUploadSteps.h"

#include "API/Backend/DiarizedTranscriptResponse.h"
#include "API/Backend/MeetingRoutes.h"
#include "API/Backend/RecordingRoutes.h"
#include "API/Backend/RecordingUploadOutcome.h"
#include "API/Backend/RecordingUploadResponse.h"
#include "Foundation/Logging/Logger.h"
#include "Recording/MeetingContextManager.h"
#include "Recording/MeetingFolder.h"
#include "Recording/MeetingMetadata.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace {

// Written by the diarization step and read by the recording upload.
const QString diarizedFile = u"transcript_diarized.txt"_s;

// Symbolic links are refused even when they point at a regular file.
bool isPlainFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// What an upload the store did not keep means for the step: `failurePrefix`
// is the step's failure line. Nothing when the store kept it.
template<typename Stored>
std::optional<MeetingUploadOutcome> outcomeUnlessKept(const RecordingStoreReply<Stored> &reply,
                                                      const QString &failurePrefix, const QString &noUrlLine,
                                                      const QString &waitingLine, const QString &refusedLine)
{
    using NotSent = typename RecordingStoreReply<Stored>::NotSent;
    // The checks run in a fixed order and the first match decides: no URL, local failure, waiting
    // for sign-in, failure text, then a reply not stored. nullopt tells the caller to go on and
    // read reply.stored.
    if (reply.notSent == NotSent::noURL) {
        KLOG_ERROR(Audio, noUrlLine);
        return MeetingUploadOutcome::failed;
    }
    // Local (a file that cannot be read): sending again reads it no better.
    if (reply.notSent == NotSent::localFailure) {
        KLOG_ERROR(Audio, failurePrefix + reply.failure);
        return MeetingUploadOutcome::failed;
    }
    // Checked before the failure text, so a reply waiting for sign-in is logged as info and never
    // counted as failed, whatever failure text it has.
    if (reply.outcome.kind() == RecordingUploadOutcome::Kind::waitsForSignIn) {
        KLOG_INFO(Audio, waitingLine);
        return MeetingUploadOutcome::waitingForSignIn;
    }
    // With failure text present the kind still decides, e.g. retryLater gives retry and final
    // gives failed.
    if (!reply.failure.isEmpty()) {
        KLOG_ERROR(Audio, failurePrefix + reply.failure);
        return meetingUploadOutcomeOf(reply.outcome);
    }
    if (!reply.outcome.isStored()) {
        // A missing reply body is logged as "unknown error".
        KLOG_ERROR(Audio, refusedLine + QString::number(reply.status) + u": "_s + reply.replyText.value_or(u"unknown error"_s));
        return meetingUploadOutcomeOf(reply.outcome);
    }
    return std::nullopt;
}

// Non-array input gives an empty list, and non-string items become empty strings.
QStringList stringsOf(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &item : value.toArray())
        strings.append(item.toString());
    return strings;
}

} // namespace

QCoro::Task<MeetingUploadOutcome> MeetingUploadSteps::uploadAudioForDiarization(QString folder, QString userId)
{
    KLOG_INFO(Audio, u"Starting audio upload for diarization"_s);
    const QString audioPath = QDir(folder).filePath(MeetingFolder::audioFile);
    // A missing audio file is failed, not retry: a later attempt would find the same folder.
    if (!isPlainFile(audioPath)) {
        KLOG_WARNING(Audio, u"No audio file found for diarization: "_s + audioPath);
        co_return MeetingUploadOutcome::failed;
    }
    // The size is only logged; the route gets the file by path.
    const QString bytes = QString::number(QFileInfo(audioPath).size());
    KLOG_INFO(Audio, u"Audio file loaded: "_s + bytes + u" bytes"_s);

    KLOG_INFO(Audio, u"Uploading audio for diarization: "_s + bytes + u" bytes"_s);
    QCoro::Task<RecordingStoreReply<DiarizedTranscriptResponse>> sending =
        MeetingRoutes::uploadForDiarization(audioPath, MeetingRoutes::diarizationPolicy().forAccount(userId));
    const RecordingStoreReply<DiarizedTranscriptResponse> reply = co_await std::move(sending);
    if (const std::optional<MeetingUploadOutcome> outcome =
            outcomeUnlessKept(reply, u"Failed to upload audio for diarization: "_s,
                              u"Failed to create diarization upload URL"_s, u"Diarization upload waits for sign-in"_s,
                              u"Diarization upload failed with status "_s))
        co_return *outcome;
    const bool alreadyStored = reply.outcome.kind() == RecordingUploadOutcome::Kind::alreadyStored;
    if (alreadyStored)
        KLOG_INFO(Audio, u"Audio for diarization already stored"_s);
    // With no decoded transcript, an already-stored upload still counts as sent; anything else is
    // logged with the decoding failure and fails.
    if (!reply.stored) {
        // Done all the same: the backend has it, only no transcript came with it.
        if (alreadyStored)
            co_return MeetingUploadOutcome::sent;
        KLOG_ERROR(Audio, u"Failed to upload audio for diarization: "_s + reply.decodingFailure);
        co_return MeetingUploadOutcome::failed;
    }
    const DiarizedTranscriptResponse &diarized = *reply.stored;
    KLOG_INFO(Audio, u"✅ Diarization complete: "_s + QString::number(diarized.utterances.size()) + u" utterances from "_s
                         + QString::number(diarized.speakerCount()) + u" speakers"_s);

    // Encoded once here; the worker gets the bytes as a copy.
    const QByteArray text = diarized.transcriptText().toUtf8();
    // The diarized file is written first; if that write fails, the main transcript is left
    // untouched.
    QFuture<bool> writing = QtConcurrent::run([folder, text] {
        const QString diarizedPath = QDir(folder).filePath(diarizedFile);
        if (const std::optional<QString> failure = MeetingFolder::writeAtomically(diarizedPath, text)) {
            KLOG_ERROR(Audio, u"Failed to upload audio for diarization: "_s + *failure);
            return false;
        }
        KLOG_INFO(Audio, u"Diarized transcript saved to: "_s + diarizedPath);
        // Replaces the main transcript with the diarized text; if this write fails, the diarized
        // file is already on disk.
        if (const std::optional<QString> failure =
                MeetingFolder::writeAtomically(QDir(folder).filePath(MeetingFolder::transcriptFile), text)) {
            KLOG_ERROR(Audio, u"Failed to upload audio for diarization: "_s + *failure);
            return false;
        }
        KLOG_INFO(Audio, u"Main transcript updated with diarized version"_s);
        return true;
    });
    const bool written = co_await std::move(writing);
    // The backend has done its work; a local write that failed is not its to redo.
    co_return written ? MeetingUploadOutcome::sent : MeetingUploadOutcome::failed;
}

QCoro::Task<MeetingUploadOutcome> MeetingUploadSteps::uploadRecording(QString folder, QString userId)
{
    KLOG_INFO(Audio, u"Starting upload to Supabase for recording"_s);
    const QString audioPath = QDir(folder).filePath(MeetingFolder::audioFile);
    if (!isPlainFile(audioPath)) {
        KLOG_ERROR(Audio, u"Audio file not found for Supabase upload: "_s + audioPath);
        co_return MeetingUploadOutcome::failed;
    }

    // Metadata and diarized transcript are read together in one worker call.
    struct LocalFiles
    {
        std::optional<QJsonObject> metadata;
        std::optional<QString> transcript;
    };
    QFuture<LocalFiles> reading = QtConcurrent::run([folder] {
        return LocalFiles{MeetingMetadata::read(folder), MeetingFolder::readText(QDir(folder).filePath(diarizedFile))};
    });
    const LocalFiles local = co_await std::move(reading);
    // A missing diarized file is not an error: the upload goes on with audio only.
    if (!local.transcript)
        KLOG_WARNING(Audio, u"Diarized transcript not found, will upload audio only"_s);
    const QJsonValue startText = local.metadata ? local.metadata->value("startTime"_L1) : QJsonValue();
    const QJsonValue endText = local.metadata ? local.metadata->value("endTime"_L1) : QJsonValue();
    const QDateTime startTime = QDateTime::fromString(startText.toString(), Qt::ISODate);
    const QDateTime endTime = QDateTime::fromString(endText.toString(), Qt::ISODate);
    // Both times must be JSON strings that parse as ISO 8601, e.g. missing metadata or a metadata
    // file without endTime fails the step instead of sending without times.
    if (!startText.isString() || !endText.isString() || !startTime.isValid() || !endTime.isValid()) {
        KLOG_ERROR(Audio, u"Failed to read metadata for recording upload"_s);
        co_return MeetingUploadOutcome::failed;
    }

    RecordingUpload upload;
    upload.filePath = audioPath;
    upload.fileName = MeetingFolder::audioFile;
    upload.contentType = u"audio/x-m4a"_s;
    upload.startTime = startTime;
    upload.endTime = endTime;
    upload.recordingType = u"audio"_s;
    upload.recordingMode = u"meeting"_s;
    // The transcript is attached under the diarized file's name as UTF-8 bytes.
    if (local.transcript)
        upload.transcript = RecordingUpload::Transcript{diarizedFile, local.transcript->toUtf8()};
    upload.userId = userId;
    // Read before the move below, after which `upload` is moved-from.
    const bool withTranscript = upload.transcript.has_value();
    KLOG_INFO(Audio, u"Uploading recording to Supabase: audio="_s + QString::number(QFileInfo(audioPath).size())
                         + u" bytes, transcript="_s + (withTranscript ? u"true"_s : u"false"_s));

    QCoro::Task<RecordingStoreReply<RecordingUploadResponse>> sending = RecordingRoutes::uploadRecording(std::move(upload));
    const RecordingStoreReply<RecordingUploadResponse> reply = co_await std::move(sending);
    if (const std::optional<MeetingUploadOutcome> outcome =
            outcomeUnlessKept(reply, u"Failed to upload recording to Supabase: "_s,
                              u"Failed to create recording upload URL"_s, u"Recording upload waits for sign-in"_s,
                              u"Supabase upload failed with status "_s))
        co_return *outcome;
    // Already stored counts as sent before any body is looked at.
    if (reply.outcome.kind() == RecordingUploadOutcome::Kind::alreadyStored) {
        KLOG_INFO(Audio, u"Recording already stored"_s);
        co_return MeetingUploadOutcome::sent;
    }
    if (!reply.stored) {
        KLOG_ERROR(Audio, u"Failed to upload recording to Supabase: "_s + reply.decodingFailure);
        co_return MeetingUploadOutcome::failed;
    }
    const RecordingUploadResponse &stored = *reply.stored;
    // A decoded body that reports no success is failed, not retry.
    if (!stored.success) {
        KLOG_ERROR(Audio, u"Upload succeeded but response indicates failure"_s);
        co_return MeetingUploadOutcome::failed;
    }
    // Missing ids are logged as "unknown" or "none".
    KLOG_INFO(Audio, u"✅ Recording uploaded to Supabase: recording_id="_s + stored.recordingId.value_or(u"unknown"_s)
                         + u", audio_doc="_s + stored.audioDocumentId.value_or(u"none"_s) + u", transcript_doc="_s
                         + stored.transcriptDocumentId.value_or(u"none"_s));
    co_return MeetingUploadOutcome::sent;
}

// Unpacks the report saved in the pending file: missing or non-string fields become empty strings,
// a missing duration becomes 0, and empty item lists are passed as nullopt rather than as empty
// lists.
QCoro::Task<MeetingUploadOutcome> MeetingUploadSteps::reportCompletion(MeetingContextManager &manager,
                                                                       MeetingContext context, QJsonObject report,
                                                                       QString userId)
{
    const QStringList actionItems = stringsOf(report.value("action_items"_L1));
    const QStringList keyDecisions = stringsOf(report.value("key_decisions"_L1));
    QCoro::Task<MeetingUploadOutcome> reporting = manager.onRecordingCompleted(
        std::move(context), report.value("transcript_path"_L1).toString(), report.value("duration"_L1).toDouble(),
        report.value("summary"_L1).toString(),
        actionItems.isEmpty() ? std::nullopt : std::optional<QStringList>(actionItems),
        keyDecisions.isEmpty() ? std::nullopt : std::optional<QStringList>(keyDecisions), std::move(userId));
    co_return co_await std::move(reporting);
}
