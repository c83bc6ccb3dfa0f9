#pragma once

#include "API/Backend/BackendError.h"
#include "API/Backend/BackendResult.h"
#include "API/Backend/EmptyBackendResponse.h"
#include "API/Backend/ReplyDecoder.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/API/QueryItem.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/AppItem.h"
#include "KestrinShared/Models/TaskItem.h"
#include "KestrinShared/Models/UuidText.h"
#include "Platform/Network/CancellationToken.h"
#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"
#include "Platform/Network/TransportError.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class BackendClient;
class UrlSession;
class UploadedAttachmentResult;
class TaskUpdateResponse;
class BackendTasksResponse;
class AppVersionResponse;
class BulkDeleteResponse;

// The one road to the backend's JSON REST interface: authenticated requests,
// a bounded retry for reads and creations, and BackendError for every
// failure. Never instantiated; the route families are its static members
// (ChatRoutes and ProjectRoutes derive from it to group theirs).
class BackendRoutes
{
public:
    BackendRoutes() = delete;

    // --- Request core ---------------------------------------------------

    static std::optional<QUrl> createURL(const QString &endpoint);
    static std::optional<QUrl> createURL(const QString &endpoint, const QList<QueryItem> &queryItems);

    // An id as one path segment: percent-encoded so that "/", "?" or "#" in
    // it cannot change the route. Ids made of letters, digits, "-", "_",
    // "." and "~" come back unchanged.
    static QString pathSegment(const QString &id);

    // The signed-in account's token for a request, from the installed
    // AccessTokenProvider; nothing when there is none. Never throws.
    static QCoro::Task<std::optional<QString>> accessToken();

    // GET and POST make up to three attempts (see shouldRetry); PATCH and
    // DELETE make one. Failures throw BackendError, or TransportError
    // (Cancelled) when `cancellation` fires during a retry wait.
    template<typename T>
    static QCoro::Task<T> performGET(QString endpoint, QList<QueryItem> queryItems = {},
                                     CancellationToken cancellation = {})
    {
        const auto url = queryItems.isEmpty() ? createURL(endpoint) : createURL(endpoint, queryItems);
        if (!url)
            throw BackendError::invalidURL();
        const HttpRequest request = co_await createAuthenticatedRequest(*url, "GET", std::nullopt);
        co_return co_await performRequestWithRetry<T>(request, kMaxRetries, cancellation);
    }

    template<typename T>
    static QCoro::Task<T> performPOST(QString endpoint, QJsonObject payload, CancellationToken cancellation = {})
    {
        const auto url = createURL(endpoint);
        if (!url)
            throw BackendError::invalidURL();
        const QByteArray body = serialise(payload);
        const HttpRequest request = co_await createAuthenticatedRequest(*url, "POST", body);
        co_return co_await performRequestWithRetry<T>(request, kMaxRetries, cancellation);
    }

    template<typename T>
    static QCoro::Task<T> performPATCH(QString endpoint, QJsonObject payload)
    {
        const auto url = createURL(endpoint);
        if (!url)
            throw BackendError::invalidURL();
        const QByteArray body = serialise(payload);
        const HttpRequest request = co_await createAuthenticatedRequest(*url, "PATCH", body);
        co_return co_await performRequest<T>(request, {});
    }

    static QCoro::Task<> performDELETE(QString endpoint, std::optional<QJsonObject> payload = std::nullopt);

    // Completion forms: return at once; the completion runs later from the
    // event loop of the calling thread, exactly once.
    template<typename T>
    static void performGET(QString endpoint, QList<QueryItem> queryItems, BackendCompletion<T> completion)
    {
        deliver<T>(performGET<T>(std::move(endpoint), std::move(queryItems)), std::move(completion));
    }

    template<typename T>
    static void performPOST(QString endpoint, QJsonObject payload, BackendCompletion<T> completion)
    {
        deliver<T>(performPOST<T>(std::move(endpoint), std::move(payload)), std::move(completion));
    }

    // Whether a failed attempt is worth another: HTTP 503 and 504, and the
    // transfers that timed out, lost the connection or found no network.
    static bool shouldRetry(const KestrinError &error);

    // --- Messages and document upload -----------------------------------

    // Sends one chat message; "chat_id" in the payload picks the chat, else
    // the backend opens one. The completion gets whether it was accepted and
    // the chat id of the reply.
    using SendMessageCompletion = std::function<void(bool accepted, const std::optional<QString> &chatId)>;
    static void sendMessage(const QJsonObject &payload, SendMessageCompletion completion = {});

    // Uploads every file at once; the completion gets the results in the
    // order of `fileURLs`, or the error of the file that failed last.
    static void uploadDocuments(const QList<QUrl> &fileURLs, const QString &chatId,
                                BackendCompletion<QList<UploadedAttachmentResult>> completion);

    // Uploads one file as a multipart form to "/storage/documents".
    static void uploadDocument(const QUrl &fileURL, const QString &folder,
                               BackendCompletion<UploadedAttachmentResult> completion);

    // The MIME type for a file extension (any letter case).
    static QString mimeType(const QString &extension);

    // --- Tasks ----------------------------------------------------------

    static QCoro::Task<TaskUpdateResponse> updateTaskProject(QString taskId, QString projectId);
    static QCoro::Task<BackendTasksResponse> fetchTasks(QString userId);
    // The status the backend chose; throws DomainError "TaskRoutes" when it refused.
    static QCoro::Task<TaskItem::TaskStatus> toggleTaskStatus(QString taskId);
    // POST "/create_task"; the task as this program now knows it: the reply's
    // id and chat, the rest from the arguments, not started. A reply without
    // "task_id" fails.
    static QCoro::Task<TaskItem> createTask(QString title, std::optional<QString> projectId, QString description,
                                            QString category, QString chatId, std::optional<QString> scheduledTime);
    // POST "/tasks/bulk-delete" with {"task_ids": [...]}; any 2xx reply that
    // decodes is returned, `success` false included.
    static QCoro::Task<BulkDeleteResponse> bulkDeleteTasks(QStringList taskIds);

    // --- Apps and version -------------------------------------------------

    static QCoro::Task<QList<AppItem>> fetchApps();
    static QCoro::Task<QString> getConnectionLink(QString appId);
    static QCoro::Task<bool> disconnectApp(QString appId);
    static QCoro::Task<AppVersionResponse> fetchAppVersion();

protected:
    static constexpr int kMaxRetries = 2;

    // The request with the JSON content type and, when a token can be had,
    // the bearer token. The only place that asks for the token.
    static QCoro::Task<HttpRequest> createAuthenticatedRequest(QUrl url, QByteArray method,
                                                               std::optional<QByteArray> body);

    // The payload as compact JSON; throws encodingFailed for values JSON cannot carry.
    static QByteArray serialise(const QJsonObject &payload);

    template<typename T>
    static QCoro::Task<T> performRequestWithRetry(HttpRequest request, int retryCount, CancellationToken cancellation)
    {
        for (int remaining = retryCount;; --remaining) {
            try {
                co_return co_await performRequest<T>(request, cancellation);
            } catch (const BackendError &error) {
                if (remaining <= 0 || !shouldRetry(error))
                    throw;
            }
            co_await waitBeforeRetry(remaining, cancellation);
        }
    }

    // One attempt: send, check the status, decode the body as T.
    template<typename T>
    static QCoro::Task<T> performRequest(HttpRequest request, CancellationToken cancellation)
    {
        const QString requestId = makeUpperCaseUuid().left(8);
        const HttpResponse response = co_await sendChecked(std::move(request), cancellation, requestId);
        if constexpr (!replyReadsBody<T>()) {
            co_return T{};
        } else {
            try {
                T value = ReplyDecoder<T>::decode(JsonDocumentReader::parse(response.body));
                logAttempt(Logger::Level::Debug, requestId, QStringLiteral("Successfully decoded response"));
                co_return value;
            } catch (const DecodingError &error) {
                logAttempt(Logger::Level::Error, requestId,
                           QStringLiteral("Failed to decode response: ") + error.description());
                throw BackendError::decodingFailed(error.description());
            }
        }
    }

private:
    // Sends over the shared session and checks that a 2xx HTTP reply came back.
    static QCoro::Task<HttpResponse> sendChecked(HttpRequest request, CancellationToken cancellation,
                                                 QString requestId);
    // Waits 1 s while two retries remain, 2 s while one remains.
    static QCoro::Task<> waitBeforeRetry(int retriesRemaining, CancellationToken cancellation);
    static void logAttempt(Logger::Level level, const QString &requestId, const QString &message);

    template<typename T>
    static QCoro::Task<> deliver(QCoro::Task<T> task, BackendCompletion<T> completion)
    {
        std::optional<BackendResult<T>> result;
        try {
            result.emplace(BackendResult<T>::success(co_await task));
        } catch (...) {
            result.emplace(BackendResult<T>::failure(std::current_exception()));
        }
        // Through the event loop, so the callback never runs inside the caller's stack.
        QTimer::singleShot(0, [completion = std::move(completion), outcome = std::move(*result)] {
            if (completion)
                completion(outcome);
        });
    }

    static UrlSession &session();
    static const BackendClient &backendClient();
};
