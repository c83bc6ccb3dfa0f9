#pragma once

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/StoredDocumentReply.h"
#include "Foundation/Files/RegularFileReader.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class UploadedAttachmentResult;

// The message route and the document upload, the one road for uploads.
class MessageRoutes : public BackendRoutes
{
public:
    MessageRoutes() = delete;

    // Sends one chat message; "chat_id" in the payload picks the chat, else
    // the backend opens one. The chat id of the reply; throws BackendError.
    static QCoro::Task<std::optional<QString>> sendMessage(QJsonObject payload);

    // The same as a completion: whether the message was accepted and the
    // chat id of the reply, from the event loop.
    using SendMessageCompletion = std::function<void(bool accepted, const std::optional<QString> &chatId)>;
    static void sendMessage(const QJsonObject &payload, SendMessageCompletion completion);

    // Uploads every file at once into "chat_attachments"; the results in the
    // order of `fileURLs`, or the error of the file that failed last (whatever
    // did upload is then dropped).
    static QCoro::Task<QList<UploadedAttachmentResult>> uploadDocuments(QList<QUrl> fileURLs, QString chatId);
    static void uploadDocuments(const QList<QUrl> &fileURLs, const QString &chatId,
                                BackendCompletion<QList<UploadedAttachmentResult>> completion);

    // Uploads one file as a multipart form to "/storage/documents" and reads
    // the reply; throws DomainError "DocumentUpload", TransportError or
    // DecodingError. A file that openUploadFile refuses is not sent: the
    // error (unreadableFileCode or refusedFileCode) names it.
    static QCoro::Task<UploadedAttachmentResult> uploadDocument(QUrl fileURL, QString folder);
    static void uploadDocument(const QUrl &fileURL, const QString &folder,
                               BackendCompletion<UploadedAttachmentResult> completion);

    // The upload itself: opens the file off this thread (openUploadFile) and
    // sends the form once (never retried), reading the file as the body goes
    // out; the reply as it came, whatever its status, since UploadService
    // hands its bytes to its caller unjudged. `onBodySent` follows the body
    // going out.
    static QCoro::Task<HttpResponse> sendDocument(QUrl fileURL, QString folder, CancellationToken cancellation = {},
                                                  UrlSession::BodySentObserver onBodySent = {});

    // Sends `content` as the file of a multipart form to "/storage/documents"
    // on `baseURL`, once, with `policy`'s time-out and token, and judges the
    // reply: status 200 with the stored document's id and URL. Every failure
    // is a BackendError: InvalidURL (nothing sent), NetworkError (no reply;
    // the transport's error is its cause), InvalidResponse (answered by no
    // HTTP server), HttpError (any status but 200; its text) or
    // DecodingFailed (a 200 without the two texts).
    static QCoro::Task<StoredDocumentReply> sendDocumentData(QByteArray content, QString fileName, QString folder,
                                                             RequestPolicy policy,
                                                             QString baseURL = BackendRoutes::baseURL(),
                                                             CancellationToken cancellation = {},
                                                             UrlSession::BodySentObserver onBodySent = {});
    static constexpr auto uploadErrorDomain = "DocumentUpload";
    static constexpr int unreadableFileCode = 1;
    static constexpr int invalidURLCode = 2;
    // Not a regular file, or over maxUploadBytes.
    static constexpr int refusedFileCode = 7;

    // The largest file an upload takes.
    static constexpr qint64 maxUploadBytes = 200'000'000;
    // Opens a file to upload: a regular file (a link is followed once, to a
    // regular file) of at most maxUploadBytes, without ever waiting on it.
    // Checked when a file is attached and again when it is sent.
    static RegularFileReader openUploadFile(const QString &path);
    // Why a file cannot be uploaded, as the end of "Couldn't attach <names>: "
    // ("the file can't be read"), for one file or several.
    static QString refusalReason(RegularFileReader::Problem problem, qsizetype fileCount = 1);
    // The same, short, beside one name in a list ("can't be read").
    static QString refusalLabel(RegularFileReader::Problem problem);

    // The chat's uploads: one attempt, 60 s on the default session, the reply
    // handed back as it is, with the account's token when there is one.
    static RequestPolicy uploadPolicy();

    // The MIME type for a file extension (any letter case).
    static QString mimeType(const QString &extension);
};
