/*
 * Sends one recording to the store. sendRecording checks the URL, opens the file on a worker
 * thread, binds the policy to the recording's account, and streams a multipart body whose file
 * part is read as it goes out. uploadRecording hands that send to storeReplyOf, so its failures
 * come back as a judged RecordingStoreReply rather than as exceptions.
 */
#include "API/Backend/RecordingRoutes.h"

#include "API/Backend/MultipartFileBody.h"
#include "Foundation/Files/RegularFileReader.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Json/Iso8601Date.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Runs on a QtConcurrent worker and caps the file at maxRecordingBytes; openRecording checks
// afterwards whether it opened.
std::shared_ptr<RegularFileReader> openOnWorker(const QString &path)
{
    return std::make_shared<RegularFileReader>(RegularFileReader::open(path, RecordingRoutes::maxRecordingBytes));
}

} // namespace

RequestPolicy RecordingRoutes::uploadPolicy()
{
    // One attempt, a 600 s pause limit on the default session, a required token, and any HTTP
    // reply handed back for storeReplyOf to judge.
    return RequestPolicy::oneAttempt().onDefaultSession(600'000).signedIn().replyAsIs();
}

std::shared_ptr<QIODevice> RecordingRoutes::formBody(const MultipartFormBody &form, const RecordingUpload &upload,
                                                     RegularFileReader file)
{
    // Example: an empty fileName with path "/tmp/a.m4a" names the part "a.m4a".
    const QString fileName = upload.fileName.isEmpty() ? QFileInfo(upload.filePath).fileName() : upload.fileName;
    const QByteArray head = form.filePartHead(u"audio_file"_s, fileName, upload.contentType);
    // The parts after the file share the form's boundary; partEnd() closes the file part before
    // them.
    MultipartFormBody after(form.boundary());
    if (upload.transcript)
        after.addFile(u"transcript_file"_s, upload.transcript->fileName, u"text/plain"_s, upload.transcript->content);
    after.addField(u"start_time"_s, Iso8601Date::format(upload.startTime));
    after.addField(u"end_time"_s, Iso8601Date::format(upload.endTime));
    after.addField(u"recording_type"_s, upload.recordingType);
    after.addField(u"recording_mode"_s, upload.recordingMode);
    return std::make_shared<MultipartFileBody>(head, std::move(file),
                                               MultipartFormBody::partEnd() + after.toByteArray());
}

QCoro::Task<std::shared_ptr<RegularFileReader>> RecordingRoutes::openRecording(QString path)
{
    QFuture<std::shared_ptr<RegularFileReader>> opening = QtConcurrent::run(openOnWorker, path);
    std::shared_ptr<RegularFileReader> file = co_await std::move(opening);
    if (!file->isOpen())
        throw DomainError(QString::fromLatin1(uploadErrorDomain), unreadableFileCode,
                          u"Couldn't read the recording "_s + QFileInfo(path).fileName());
    co_return file;
}

QCoro::Task<RecordingStoreReply<RecordingUploadResponse>> RecordingRoutes::uploadRecording(RecordingUpload upload,
                                                                                           RequestPolicy policy)
{
    QCoro::Task<RecordingStoreReply<RecordingUploadResponse>> judging =
        storeReplyOf<RecordingUploadResponse>(sendRecording(std::move(upload), std::move(policy)));
    co_return co_await std::move(judging);
}

bool RecordingRoutes::isNoURL(const KestrinError &error)
{
    const auto *backendError = dynamic_cast<const BackendError *>(&error);
    return backendError && backendError->kind() == BackendError::Kind::InvalidURL;
}

QCoro::Task<HttpResponse> RecordingRoutes::sendRecording(RecordingUpload upload, RequestPolicy policy)
{
    // Checked before the file is opened, so a bad base URL throws invalidURL, which storeReplyOf
    // reports as noURL.
    const std::optional<QUrl> url = createURL(QString::fromLatin1(uploadPath));
    if (!url)
        throw BackendError::invalidURL();

    QCoro::Task<std::shared_ptr<RegularFileReader>> opening = openRecording(upload.filePath);
    const std::shared_ptr<RegularFileReader> file = co_await std::move(opening);

    // A fresh upper-case UUID is the boundary, and the form's Content-Type replaces the JSON
    // default.
    const MultipartFormBody form(makeUpperCaseUuid());
    RequestPolicy bound = policy.forAccount(upload.userId);
    bound.contentType = form.contentType();
    QCoro::Task<HttpResponse> sending =
        sendStreaming("POST", *url, formBody(form, upload, std::move(*file)), std::move(bound));
    co_return co_await std::move(sending);
}
