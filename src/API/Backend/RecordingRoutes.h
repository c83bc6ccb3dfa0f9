#pragma once

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/RecordingUpload.h"
#include "API/Backend/MultipartFormBody.h"

#include <QCoro/QCoroTask>

#include <memory>

class RegularFileReader;

// The recording store: one recording file posted as a multipart form to
// "/storage/recordings/upload", the file read as the body goes out. The
// screen recorder and the meeting recorders send through here; the reply
// is judged by RecordingUploadOutcome.
class RecordingRoutes : public BackendRoutes
{
public:
    RecordingRoutes() = delete;

    static constexpr auto uploadPath = "/storage/recordings/upload";
    // The largest recording file sent.
    static constexpr qint64 maxRecordingBytes = qint64(1) << 30;

    // Sent once, only with the token of the account it was recorded for
    // (BackendError::notSignedIn, or signedInAsAnotherAccount, before
    // anything is sent otherwise), 600 s without data at most; the
    // reply comes back as it is, whatever its status. The file is opened
    // off this thread; one that cannot be opened throws DomainError
    // "RecordingUpload" (code unreadableFileCode). Throws TransportError
    // when no reply came.
    static QCoro::Task<HttpResponse> uploadRecording(RecordingUpload upload, RequestPolicy policy = uploadPolicy());

    static RequestPolicy uploadPolicy();

    // Opens a recording file (at most maxRecordingBytes) off this thread;
    // throws DomainError "RecordingUpload" (unreadableFileCode) when it
    // cannot be opened.
    static QCoro::Task<std::shared_ptr<RegularFileReader>> openRecording(QString path);

    static constexpr auto uploadErrorDomain = "RecordingUpload";
    static constexpr int unreadableFileCode = 1;

    // The form around the file's content, in order: "audio_file" (file
    // name and content type), then "transcript_file" when there is one,
    // "start_time", "end_time" (UTC, whole seconds, "Z"), "recording_type"
    // and "recording_mode".
    static std::shared_ptr<QIODevice> formBody(const MultipartFormBody &form, const RecordingUpload &upload,
                                               RegularFileReader file);
};
