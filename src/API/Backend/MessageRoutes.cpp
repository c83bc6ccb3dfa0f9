#include "API/Backend/MessageRoutes.h"

#include "API/Backend/ChatResponse.h"
#include "API/Backend/MultipartFileBody.h"
#include "API/Backend/MultipartFormBody.h"
#include "API/Backend/UploadedAttachmentResult.h"
#include "KestrinShared/Errors/DomainError.h"
#include "API/Backend/ResultOf.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <map>
#include <vector>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The error codes of the "DocumentUpload" domain. Code 3 ("No data
// received") has no cause here: the session always hands over a body, and an
// empty one fails as JSON that does not parse.
enum class UploadFailure {
    UnreadableFile = MessageRoutes::unreadableFileCode,
    InvalidURL = MessageRoutes::invalidURLCode,
    Refused = 4,
    NotAnObject = 5,
    MissingMetadata = 6,
    RefusedFile = MessageRoutes::refusedFileCode,
};

constexpr int kUploadTimeoutMs = 60'000;
constexpr auto kUploadPath = "/storage/documents"_L1;
constexpr auto kAttachmentFolder = "chat_attachments"_L1;

DomainError uploadError(UploadFailure failure, const QString &description)
{
    return DomainError(QString::fromLatin1(MessageRoutes::uploadErrorDomain), int(failure), description);
}

QString newRequestId()
{
    return makeUpperCaseUuid().left(8);
}

// The chat a message payload names: its "chat_id" when that is non-empty text.
std::optional<QString> payloadChatId(const QJsonObject &payload)
{
    const QJsonValue chatId = payload.value("chat_id"_L1);
    if (!chatId.isString() || chatId.toString().isEmpty())
        return std::nullopt;
    return chatId.toString();
}

// The text after the last dot of a file name; nothing for "name" or ".hidden".
QString pathExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

// Runs on a worker thread: a slow disk may keep even a look at the file
// waiting. Shared, since a task's result is copied.
std::shared_ptr<RegularFileReader> openOnWorker(const QString &path)
{
    return std::make_shared<RegularFileReader>(MessageRoutes::openUploadFile(path));
}

// The form of one file upload, the file read as the body goes out.
std::shared_ptr<QIODevice> fileForm(const MultipartFormBody &form, const QString &fileName, const QString &folder,
                                    RegularFileReader file)
{
    const QByteArray head = form.filePartHead(u"file"_s, fileName, MessageRoutes::mimeType(pathExtension(fileName)));
    MultipartFormBody after(form.boundary());
    after.addField(u"folder"_s, folder);
    return std::make_shared<MultipartFileBody>(head, std::move(file),
                                               MultipartFormBody::partEnd() + after.toByteArray());
}

// `bytes` as UTF-8 text, or `fallback` when they are not valid UTF-8.
QString utf8TextOr(const QByteArray &bytes, const QString &fallback)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? fallback : text;
}

// Reads the reply of "/storage/documents". Its status is only logged: the
// body alone decides. Bodies stay out of the log, since a successful one
// carries the signed URL of the stored document.
UploadedAttachmentResult readUploadReply(const HttpResponse &response, const QString &fileName, qint64 bytesSent)
{
    if (response.isHttp())
        KLOG_INFO(Upload, u"📡 Upload response status: "_s + QString::number(response.statusCode));

    QJsonValue reply;
    try {
        reply = JsonDocumentReader::parse(response.body);
    } catch (const DecodingError &error) {
        KLOG_ERROR(Upload, u"❌ Failed to parse upload response: "_s + error.description());
        KLOG_ERROR(Upload, u"Raw response: %1 bytes"_s.arg(response.body.size()));
        throw;
    }
    if (reply.isArray()) {
        KLOG_ERROR(Upload, u"❌ Invalid upload response: a JSON array of %1 bytes"_s.arg(response.body.size()));
        throw uploadError(UploadFailure::NotAnObject, u"Invalid response format"_s);
    }

    const QJsonObject object = reply.toObject();
    KLOG_INFO(Upload, u"📋 Upload response JSON keys: "_s + object.keys().join(u", "_s));

    if (object.value("success"_L1) != QJsonValue(true)) {
        KLOG_ERROR(Upload, u"❌ Document upload failed: a reply of %1 bytes without \"success\": true"_s
                               .arg(response.body.size()));
        throw uploadError(UploadFailure::Refused, utf8TextOr(response.body, u"Unknown error"_s));
    }

    std::optional<UploadedAttachmentResult> result =
        UploadedAttachmentResult::fromUploadReply(object, fileName, bytesSent);
    if (!result) {
        KLOG_ERROR(Upload, u"❌ Missing attachment metadata in upload response"_s);
        throw uploadError(UploadFailure::MissingMetadata, u"Missing attachment metadata"_s);
    }
    KLOG_INFO(Upload, u"✅ Document uploaded successfully: document_id="_s + result->documentId());
    return std::move(*result);
}

// A sent form and the size of the file it carried.
struct SentDocument
{
    HttpResponse response;
    qint64 size = 0;
};

// One upload: open the file off this thread, send the form once (never
// retried) through the request core with the file read as it goes out, and
// hand back the reply as it came.
QCoro::Task<SentDocument> sendForm(QUrl fileURL, QString folder, CancellationToken cancellation,
                                   UrlSession::BodySentObserver onBodySent)
{
    const QString fileName = fileURL.fileName();

    QFuture<std::shared_ptr<RegularFileReader>> opening =
        QtConcurrent::run(openOnWorker, fileURL.isLocalFile() ? fileURL.toLocalFile() : QString());
    const std::shared_ptr<RegularFileReader> file = co_await std::move(opening);
    using Problem = RegularFileReader::Problem;
    if (!file->isOpen()) {
        const QString description = u"Couldn't attach %1: %2"_s.arg(fileName, MessageRoutes::refusalReason(file->problem()));
        if (file->problem() == Problem::notRegularFile || file->problem() == Problem::tooLarge) {
            KLOG_ERROR(Upload, u"❌ Refused file: "_s + fileURL.path() + u": "_s + MessageRoutes::refusalLabel(file->problem()));
            throw uploadError(UploadFailure::RefusedFile, description);
        }
        // The system's reason is not passed on; the path says enough.
        KLOG_ERROR(Upload, u"❌ Failed to read file: "_s + fileURL.path());
        throw uploadError(UploadFailure::UnreadableFile, description);
    }
    const qint64 size = file->size();
    KLOG_INFO(Upload, u"📦 File size: %1 bytes (%2 KB)"_s.arg(size).arg(size / 1024));

    const std::optional<QUrl> url = MessageRoutes::urlOn(MessageRoutes::baseURL(), kUploadPath);
    if (!url)
        throw uploadError(UploadFailure::InvalidURL, u"Invalid URL"_s);
    const MultipartFormBody form(makeUpperCaseUuid());
    RequestPolicy policy = MessageRoutes::uploadPolicy();
    policy.noTokenWarning = u"No access token available when uploading document"_s;
    policy.contentType = form.contentType();
    KLOG_INFO(Upload, u"🌐 Sending upload request to: "_s + url->toString(QUrl::RemoveUserInfo));
    QCoro::Task<HttpResponse> sending =
        MessageRoutes::sendStreaming("POST", *url, fileForm(form, fileName, folder, std::move(*file)),
                                     std::move(policy), std::move(cancellation), std::move(onBodySent));
    KLOG_INFO(Upload, u"⏳ Upload task started for: "_s + fileName);

    HttpResponse response;
    try {
        response = co_await std::move(sending);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Upload, u"❌ Document upload network error: "_s + error.description());
        throw;
    }
    co_return SentDocument{std::move(response), size};
}

// The shared state of one batch. Every upload of a batch runs on the thread
// that started it, so the uploads never touch it at once and need no lock.
struct UploadBatch
{
    std::map<qsizetype, UploadedAttachmentResult> results;
    std::exception_ptr lastError;
};

// One file of a batch: its outcome goes into the batch, in the order the files end.
QCoro::Task<> uploadInto(std::shared_ptr<UploadBatch> batch, QUrl fileURL, qsizetype position, QString progress)
{
    const QString fileName = fileURL.fileName();
    QCoro::Task<BackendResult<UploadedAttachmentResult>> uploading =
        resultOf(MessageRoutes::uploadDocument(fileURL, kAttachmentFolder));
    const BackendResult<UploadedAttachmentResult> result = co_await std::move(uploading);
    if (result.isSuccess()) {
        KLOG_INFO(Upload, u"✅ "_s + progress + u" Upload complete: "_s + fileName);
        batch->results.insert_or_assign(position, result.value());
    } else {
        // The file that reports last decides the batch's error.
        KLOG_ERROR(Upload, u"❌ "_s + progress + u" Upload failed: "_s + result.errorDescription());
        batch->lastError = result.error();
    }
}

} // namespace

QCoro::Task<std::optional<QString>> MessageRoutes::sendMessage(QJsonObject payload)
{
    const QString requestId = newRequestId();
    KLOG_DEBUG(API, u'[' + requestId + u"] Sending message via HTTP"_s);

    const std::optional<QString> chatId = payloadChatId(payload);
    // The chat id stays in the body as well; in the path it is one encoded segment.
    const QString endpoint = chatId ? u"/chat/"_s + pathSegment(*chatId) + u"/messages"_s : u"/chat/message"_s;

    QCoro::Task<BackendResult<ChatResponse>> sending = resultOf(performPOST<ChatResponse>(endpoint, payload));
    const BackendResult<ChatResponse> result = co_await std::move(sending);
    if (!result.isSuccess()) {
        KLOG_ERROR(API, u'[' + requestId + u"] Failed to send message: "_s + result.errorDescription());
        std::rethrow_exception(result.error());
    }
    const std::optional<QString> &replyChatId = result.value().chatId;
    KLOG_INFO(Chat, u'[' + requestId + u"] Message sent successfully"_s);
    KLOG_INFO(Chat, u'[' + requestId + u"] Extracted chat ID from response: "_s + replyChatId.value_or(u"nil"_s));
    co_return replyChatId;
}

void MessageRoutes::sendMessage(const QJsonObject &payload, SendMessageCompletion completion)
{
    deliver<std::optional<QString>>(
        sendMessage(payload), [completion = std::move(completion)](const BackendResult<std::optional<QString>> &result) {
            if (!completion)
                return;
            if (result.isSuccess())
                completion(true, result.value());
            else
                completion(false, std::nullopt);
        });
}

QCoro::Task<QList<UploadedAttachmentResult>> MessageRoutes::uploadDocuments(QList<QUrl> fileURLs, QString chatId)
{
    if (fileURLs.isEmpty()) {
        KLOG_INFO(Upload, u"📎 No documents to upload"_s);
        co_return QList<UploadedAttachmentResult>();
    }

    const qsizetype count = fileURLs.size();
    KLOG_INFO(Upload, u"📎 Starting batch upload of %1 documents for chat: %2"_s.arg(count).arg(chatId));

    // Every file starts at once; the batch ends when the last one has.
    auto batch = std::make_shared<UploadBatch>();
    std::vector<QCoro::Task<>> uploads;
    uploads.reserve(std::size_t(count));
    for (qsizetype position = 0; position < count; ++position) {
        const QUrl &fileURL = fileURLs.at(position);
        const QString progress = u"[%1/%2]"_s.arg(position + 1).arg(count);
        KLOG_INFO(Upload, u"📤 "_s + progress + u" Uploading: "_s + fileURL.fileName());
        uploads.push_back(uploadInto(batch, fileURL, position, progress));
    }
    for (QCoro::Task<> &upload : uploads)
        co_await std::move(upload);

    if (batch->lastError) {
        // Whatever did upload is dropped: the message goes out with all its files or not at all.
        KLOG_ERROR(Upload, u"❌ Batch upload failed with error: "_s + errorText(batch->lastError));
        std::rethrow_exception(batch->lastError);
    }
    QList<UploadedAttachmentResult> ordered;
    ordered.reserve(qsizetype(batch->results.size()));
    for (const auto &[position, result] : batch->results)
        ordered.append(result);
    KLOG_INFO(Upload, u"✅ Batch upload complete! Uploaded %1 documents"_s.arg(ordered.size()));
    co_return ordered;
}

void MessageRoutes::uploadDocuments(const QList<QUrl> &fileURLs, const QString &chatId,
                                    BackendCompletion<QList<UploadedAttachmentResult>> completion)
{
    deliver<QList<UploadedAttachmentResult>>(uploadDocuments(fileURLs, chatId), std::move(completion));
}

QCoro::Task<UploadedAttachmentResult> MessageRoutes::uploadDocument(QUrl fileURL, QString folder)
{
    KLOG_INFO(Upload, u"📤 Starting upload for file: "_s + fileURL.fileName());
    const QString fileName = fileURL.fileName();
    QCoro::Task<SentDocument> sending = sendForm(std::move(fileURL), std::move(folder), {}, {});
    const SentDocument sent = co_await std::move(sending);
    co_return readUploadReply(sent.response, fileName, sent.size);
}

void MessageRoutes::uploadDocument(const QUrl &fileURL, const QString &folder,
                                   BackendCompletion<UploadedAttachmentResult> completion)
{
    deliver<UploadedAttachmentResult>(uploadDocument(fileURL, folder), std::move(completion));
}

QCoro::Task<HttpResponse> MessageRoutes::sendDocument(QUrl fileURL, QString folder, CancellationToken cancellation,
                                                      UrlSession::BodySentObserver onBodySent)
{
    QCoro::Task<SentDocument> sending =
        sendForm(std::move(fileURL), std::move(folder), std::move(cancellation), std::move(onBodySent));
    SentDocument sent = co_await std::move(sending);
    co_return std::move(sent.response);
}

RequestPolicy MessageRoutes::uploadPolicy()
{
    return RequestPolicy::oneAttempt().onDefaultSession(kUploadTimeoutMs).replyAsIs();
}

QCoro::Task<StoredDocumentReply> MessageRoutes::sendDocumentData(QByteArray content, QString fileName, QString folder,
                                                                 RequestPolicy policy, QString baseURL,
                                                                 CancellationToken cancellation,
                                                                 UrlSession::BodySentObserver onBodySent)
{
    MultipartFormBody form(makeUpperCaseUuid());
    form.addFile(u"file"_s, fileName, mimeType(pathExtension(fileName)), content);
    form.addField(u"folder"_s, folder);

    const std::optional<QUrl> url = urlOn(baseURL, kUploadPath);
    if (!url)
        throw BackendError::invalidURL();

    policy.contentType = form.contentType();
    KLOG_INFO(Upload, u"🌐 Sending upload request to: "_s + url->toString(QUrl::RemoveUserInfo));
    // Every reply comes back here to be judged.
    QCoro::Task<HttpResponse> sending = send("POST", *url, form.toByteArray(), policy.replyAsIs(),
                                             std::move(cancellation), std::move(onBodySent));
    QCoro::Task<HttpResponse> replying = replyOf(std::move(sending));
    const HttpResponse response = co_await std::move(replying);
    acceptOnly(response, 200);
    std::optional<BackendError> failure;
    try {
        co_return JsonDocumentReader::decode<StoredDocumentReply>(response.body);
    } catch (const DecodingError &error) {
        failure.emplace(BackendError::undecodable(error, response.statusCode, std::nullopt));
    }
    throw *failure;
}

RegularFileReader MessageRoutes::openUploadFile(const QString &path)
{
    return RegularFileReader::open(path, maxUploadBytes);
}

QString MessageRoutes::refusalReason(RegularFileReader::Problem problem, qsizetype fileCount)
{
    const bool one = fileCount == 1;
    switch (problem) {
    case RegularFileReader::Problem::notRegularFile:
        return one ? u"the file isn't a regular file"_s : u"the files aren't regular files"_s;
    case RegularFileReader::Problem::tooLarge:
        return one ? u"the file is larger than 200 MB"_s : u"the files are larger than 200 MB"_s;
    default:
        return one ? u"the file can't be read"_s : u"the files can't be read"_s;
    }
}

QString MessageRoutes::refusalLabel(RegularFileReader::Problem problem)
{
    switch (problem) {
    case RegularFileReader::Problem::notRegularFile:
        return u"not a regular file"_s;
    case RegularFileReader::Problem::tooLarge:
        return u"larger than 200 MB"_s;
    default:
        return u"can't be read"_s;
    }
}

QString MessageRoutes::mimeType(const QString &extension)
{
    static const QHash<QString, QString> types{
        {u"png"_s, u"image/png"_s},   {u"jpg"_s, u"image/jpeg"_s},  {u"jpeg"_s, u"image/jpeg"_s},
        {u"gif"_s, u"image/gif"_s},   {u"webp"_s, u"image/webp"_s}, {u"heic"_s, u"image/heic"_s},
        {u"heif"_s, u"image/heif"_s}, {u"tiff"_s, u"image/tiff"_s}, {u"bmp"_s, u"image/bmp"_s},
    };
    return types.value(extension.toLower(), u"application/octet-stream"_s);
}
