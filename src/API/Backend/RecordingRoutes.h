#pragma once

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/MultipartFormBody.h"
#include "API/Backend/RecordingStoreReply.h"
#include "API/Backend/RecordingUpload.h"
#include "API/Backend/RecordingUploadResponse.h"
#include "KestrinShared/Errors/DecodingError.h"

#include <QCoro/QCoroTask>

#include <memory>

class RegularFileReader;

// The recording store: one recording file posted as a multipart form to
// "/storage/recordings/upload", the file read as the body goes out. The
// screen recorder and the meeting recorders send through here; the store's
// reply to this and to the meeting's own uploads is judged here once
// (RecordingStoreReply, RecordingUploadOutcome).
class RecordingRoutes : public BackendRoutes
{
public:
    RecordingRoutes() = delete;

    static constexpr auto uploadPath = "/storage/recordings/upload";
    // The largest recording file sent.
    static constexpr qint64 maxRecordingBytes = qint64(1) << 30;

    // Sent once, only with the token of the account it was recorded for
    // (nothing is sent otherwise: the reply waits for sign-in), 600 s
    // without data at most. The file is opened off this thread. Judged as
    // storeReplyOf says; never throws.
    static QCoro::Task<RecordingStoreReply<RecordingUploadResponse>> uploadRecording(RecordingUpload upload,
                                                                                     RequestPolicy policy = uploadPolicy());

    static RequestPolicy uploadPolicy();

    // Opens a recording file (at most maxRecordingBytes) off this thread;
    // throws DomainError "RecordingUpload" (unreadableFileCode) when it
    // cannot be opened.
    static QCoro::Task<std::shared_ptr<RegularFileReader>> openRecording(QString path);

    // The store's judgement of `sending`, a request sent with its reply as
    // it is: the outcome of the reply or of what kept it from coming, a kept
    // reply's body read as Stored. Never throws.
    template<typename Stored>
    static QCoro::Task<RecordingStoreReply<Stored>> storeReplyOf(QCoro::Task<HttpResponse> sending)
    {
        using Reply = RecordingStoreReply<Stored>;
        Reply reply;
        std::optional<HttpResponse> response;
        try {
            response.emplace(co_await std::move(sending));
        } catch (const KestrinError &error) {
            reply.failure = error.description();
            if (const std::optional<RecordingUploadOutcome> outcome = RecordingUploadOutcome::ofError(error))
                reply.outcome = *outcome;
            else
                reply.notSent = isNoURL(error) ? Reply::NotSent::noURL : Reply::NotSent::localFailure;
            co_return reply;
        }
        reply.outcome = RecordingUploadOutcome::ofReply(*response);
        reply.status = response->statusCode;
        reply.notHttp = !response->isHttp();
        if (!reply.outcome.isStored()) {
            reply.replyText = bodyText(response->body);
            co_return reply;
        }
        if constexpr (replyReadsBody<Stored>()) {
            try {
                reply.stored.emplace(ReplyDecoder<Stored>::decode(JsonDocumentReader::parse(response->body)));
            } catch (const DecodingError &error) {
                reply.decodingFailure = error.description();
            }
        } else {
            reply.stored.emplace();
        }
        co_return reply;
    }

    static constexpr auto uploadErrorDomain = "RecordingUpload";
    static constexpr int unreadableFileCode = 1;

    // The form around the file's content, in order: "audio_file" (file
    // name and content type), then "transcript_file" when there is one,
    // "start_time", "end_time" (UTC, whole seconds, "Z"), "recording_type"
    // and "recording_mode".
    static std::shared_ptr<QIODevice> formBody(const MultipartFormBody &form, const RecordingUpload &upload,
                                               RegularFileReader file);

private:
    static bool isNoURL(const KestrinError &error);
    static QCoro::Task<HttpResponse> sendRecording(RecordingUpload upload, RequestPolicy policy);
};
