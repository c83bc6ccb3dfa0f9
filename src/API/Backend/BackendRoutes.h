#pragma once

#include "API/Backend/BackendError.h"
#include "API/Backend/BackendResult.h"
#include "API/Backend/EmptyBackendResponse.h"
#include "API/Backend/ReplyDecoder.h"
#include "API/Backend/RequestPolicy.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/API/QueryItem.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/UuidText.h"
#include "Platform/Network/CancellationToken.h"
#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"
#include "Platform/Network/TransportError.h"
#include "Platform/Network/UrlSession.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The one road to the backend: every request to it goes through `send` (or
// the JSON forms over it) with the policy of its route (RequestPolicy). The
// route families derive from it, one header each named after the family:
// TaskRoutes, MessageRoutes (messages and the one upload road), AppRoutes,
// ChatRoutes, ProjectRoutes, UserRoutes, UserDataRoutes, MeetingRoutes and
// CommandResultRoutes here, ActivityRoutes in the account library. This
// class holds the core alone; its members are all in BackendRoutes.cpp.
// What other code calls BackendClient, the base URL and a path joined to
// it, is this core's baseURL() and urlOn(). Never instantiated.
class BackendRoutes
{
public:
    BackendRoutes() = delete;

    // --- Request core ---------------------------------------------------

    // BACKEND_BASE_URL (read on every call), else the local development
    // server (defaultBaseURL).
    static QString baseURL();
    static QString defaultBaseURL();

    // How a route's path meets a base that has a path of its own.
    enum class BasePath {
        // The base's path stays in front: base and path are joined as text,
        // so "http://h/api" and "/tasks" make "http://h/api/tasks". Nothing
        // (after an error line) when that is no URL or holds a "." or ".."
        // segment. Used by every route of the core but the account's.
        KeptInFront,
        // Every path is absolute on the backend's host: the base's path and
        // query are replaced, never extended; scheme, user, host, port and
        // fragment stay. Nothing when the base is no URL (an error line
        // under AUTH). Used by the account routes (UserRoutes,
        // UserDataRoutes, ActivityRoutes).
        Replaced,
    };

    // The one URL builder: `path` (already encoded) on `base` as `mode` says.
    // With query items they replace any query the path or base carried;
    // without, a kept-in-front path keeps its own query.
    static std::optional<QUrl> backendURL(const QString &base, const QString &path,
                                          const std::optional<QList<QueryItem>> &queryItems, BasePath mode);
    // The query text of `items`, the one escaping of names and values: every
    // character but the unreserved ones is percent-encoded, "+" included,
    // which servers would otherwise read as a blank.
    static QString queryText(const QList<QueryItem> &items);

    // The builder with the base's path kept in front, on baseURL.
    static std::optional<QUrl> createURL(const QString &endpoint);
    static std::optional<QUrl> createURL(const QString &endpoint, const QList<QueryItem> &queryItems);
    // The same on another base (a test's server, a caller's own host).
    static std::optional<QUrl> urlOn(const QString &base, const QString &endpoint);

    // An id as one path segment: percent-encoded so that "/", "?" or "#" in
    // it cannot change the route. Ids made of letters, digits, "-", "_",
    // "." and "~" come back unchanged.
    static QString pathSegment(const QString &id);
    // The same, but nothing for an id that would address another route: the
    // empty text, "." or "..".
    static std::optional<QString> idSegment(const QString &id);

    // Sends one request through the core: the URL as given, the policy's
    // content type, time-out and token, as many attempts as the policy
    // allows. The reply, or the error the policy maps the failure to;
    // TransportError (Cancelled) when `cancellation` fires during a retry
    // wait. `onBodySent` follows the upload of the body.
    static QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                          RequestPolicy policy, CancellationToken cancellation = {},
                                          UrlSession::BodySentObserver onBodySent = {});

    // `send` with a body read from `body` as it goes out (see
    // HttpRequest::bodyDevice), so a large upload is never held whole.
    static QCoro::Task<HttpResponse> sendStreaming(QByteArray method, QUrl url, std::shared_ptr<QIODevice> body,
                                                   RequestPolicy policy, CancellationToken cancellation = {},
                                                   UrlSession::BodySentObserver onBodySent = {});

    // `send` with the reply decoded as T; the URL when there is none fails
    // with BackendError::invalidURL. The policy must map errors to BackendError.
    template<typename T>
    static QCoro::Task<T> perform(QByteArray method, std::optional<QUrl> url, std::optional<QByteArray> body,
                                  RequestPolicy policy, CancellationToken cancellation = {})
    {
        if (!url)
            throw BackendError::invalidURL();
        QCoro::Task<Sent> sending =
            sendWithPolicy(std::move(method), *url, std::move(body), std::move(policy), std::move(cancellation), {});
        const Sent sent = co_await std::move(sending);
        co_return decodeReply<T>(sent.response, sent.requestId);
    }

    // Reads a reply body into T itself instead of through its JSON document
    // (a long task list decoded in slices); throws DecodingError.
    template<typename T>
    using BodyDecoder = T (*)(const QByteArray &body);

    // `perform` with the reply decoded on a worker of the global thread pool,
    // for replies big enough (a long chat's history, a long task list) that
    // decoding them would hold up the calling thread's event loop. Fails as
    // `perform` does. `decodeBody`, when given, must touch nothing but its
    // argument.
    template<typename T>
    static QCoro::Task<T> performDecodingOnWorker(QByteArray method, std::optional<QUrl> url,
                                                  std::optional<QByteArray> body, RequestPolicy policy,
                                                  BodyDecoder<T> decodeBody = nullptr)
    {
        if (!url)
            throw BackendError::invalidURL();
        QCoro::Task<Sent> sending = sendWithPolicy(std::move(method), *url, std::move(body), std::move(policy), {}, {});
        const Sent sent = co_await std::move(sending);
        QFuture<Decoded<T>> decoding = QtConcurrent::run([sent, decodeBody] {
            Decoded<T> decoded;
            try {
                decoded.value.emplace(decodeReply<T>(sent.response, sent.requestId, decodeBody));
            } catch (...) {
                decoded.error = std::current_exception();
            }
            return decoded;
        });
        Decoded<T> decoded = co_await std::move(decoding);
        if (decoded.error)
            std::rethrow_exception(decoded.error);
        co_return std::move(*decoded.value);
    }

    // The JSON routes. By default GET and POST make up to three attempts
    // (see shouldRetry), PATCH and DELETE one. Failures throw BackendError, or
    // TransportError (Cancelled) when `cancellation` fires during a retry wait.
    template<typename T>
    static QCoro::Task<T> performGET(QString endpoint, QList<QueryItem> queryItems = {},
                                     CancellationToken cancellation = {},
                                     RequestPolicy policy = RequestPolicy::retrying())
    {
        const auto url = queryItems.isEmpty() ? createURL(endpoint) : createURL(endpoint, queryItems);
        QCoro::Task<T> getting = perform<T>("GET", url, std::nullopt, std::move(policy), std::move(cancellation));
        co_return co_await std::move(getting);
    }

    template<typename T>
    static QCoro::Task<T> performPOST(QString endpoint, QJsonObject payload, CancellationToken cancellation = {},
                                      RequestPolicy policy = RequestPolicy::retrying())
    {
        const auto url = createURL(endpoint);
        if (!url)
            throw BackendError::invalidURL();
        QCoro::Task<T> posting = perform<T>("POST", url, serialise(payload), std::move(policy), std::move(cancellation));
        co_return co_await std::move(posting);
    }

    template<typename T>
    static QCoro::Task<T> performPATCH(QString endpoint, QJsonObject payload,
                                       RequestPolicy policy = RequestPolicy::oneAttempt())
    {
        const auto url = createURL(endpoint);
        if (!url)
            throw BackendError::invalidURL();
        QCoro::Task<T> patching = perform<T>("PATCH", url, serialise(payload), std::move(policy));
        co_return co_await std::move(patching);
    }

    static QCoro::Task<> performDELETE(QString endpoint, std::optional<QJsonObject> payload = std::nullopt,
                                       RequestPolicy policy = RequestPolicy::oneAttempt());

    // Completion forms: return at once; the completion runs later from the
    // event loop of the calling thread, exactly once.
    template<typename T>
    static void performGET(QString endpoint, QList<QueryItem> queryItems, BackendCompletion<T> completion)
    {
        deliver<T>(performGET<T>(std::move(endpoint), std::move(queryItems)), std::move(completion));
    }

    // GET with the reply decoded on a worker (see performDecodingOnWorker),
    // for a long list (RequestPolicy::withLargeReply); the completion still
    // runs on the calling thread; `decodeBody`, when given, decodes the body.
    template<typename T>
    static void performGETDecodingOnWorker(QString endpoint, BackendCompletion<T> completion,
                                           BodyDecoder<T> decodeBody = nullptr)
    {
        deliver<T>(performDecodingOnWorker<T>("GET", createURL(endpoint), std::nullopt,
                                              RequestPolicy::retrying().withLargeReply(), decodeBody),
                   std::move(completion));
    }

    template<typename T>
    static void performPOST(QString endpoint, QJsonObject payload, BackendCompletion<T> completion)
    {
        deliver<T>(performPOST<T>(std::move(endpoint), std::move(payload)), std::move(completion));
    }

    // Whether a failed attempt is worth another: HTTP 503 and 504, and the
    // transfers that timed out, lost the connection or found no network.
    static bool shouldRetry(const KestrinError &error);

    // The body as text when it is valid UTF-8; the empty body is the empty text.
    static std::optional<QString> bodyText(const QByteArray &body);

protected:
    // The payload as compact JSON; throws encodingFailed for values JSON cannot carry.
    static QByteArray serialise(const QJsonObject &payload);

    // For the families that judge their own replies: `sending` awaited, a
    // missing reply thrown as BackendError::networkError.
    static QCoro::Task<HttpResponse> replyOf(QCoro::Task<HttpResponse> sending);
    // Throws BackendError::invalidResponse for a reply from no HTTP server
    // and BackendError::refused (with its text) for any status but `wanted`.
    static void acceptOnly(const HttpResponse &response, int wanted);

    // Which thread's event loop runs a completion.
    enum class CompletionThread {
        Calling, // the thread that called the route
        Main,    // the application's, for routes called from pool threads
    };

    // Awaits `task` and hands its outcome to `completion` through the event
    // loop of `thread`, so the callback never runs inside the caller's stack.
    template<typename T>
    static QCoro::Task<> deliver(QCoro::Task<T> task, BackendCompletion<T> completion,
                                 CompletionThread thread = CompletionThread::Calling)
    {
        std::optional<BackendResult<T>> result;
        try {
            result.emplace(BackendResult<T>::success(co_await task));
        } catch (...) {
            result.emplace(BackendResult<T>::failure(std::current_exception()));
        }
        auto call = [completion = std::move(completion), outcome = std::move(*result)] {
            if (completion)
                completion(outcome);
        };
        if (thread == CompletionThread::Calling) {
            QTimer::singleShot(0, std::move(call));
        } else if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        }
        // Without an application no event loop will ever run the completion.
    }

private:
    // A reply decoded on a worker, or what decoding threw.
    template<typename T>
    struct Decoded
    {
        std::optional<T> value;
        std::exception_ptr error;
    };

    // A reply and the id its attempt logged under.
    struct Sent
    {
        HttpResponse response;
        QString requestId;
    };

    static QCoro::Task<Sent> sendWithPolicy(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                            RequestPolicy policy, CancellationToken cancellation,
                                            UrlSession::BodySentObserver onBodySent,
                                            std::shared_ptr<QIODevice> bodyDevice = {});

    // The request with the policy's content type and time-out and, when a
    // token can be had, the bearer token. The only place that asks for the token.
    static QCoro::Task<HttpRequest> createAuthenticatedRequest(QUrl url, QByteArray method,
                                                               std::optional<QByteArray> body,
                                                               const RequestPolicy &policy);

    // One attempt: send and, when the policy says so, check that a 2xx HTTP reply came back.
    static QCoro::Task<HttpResponse> sendOnce(UrlSession session, HttpRequest request, RequestPolicy policy,
                                              CancellationToken cancellation, QString requestId,
                                              UrlSession::BodySentObserver onBodySent);
    // Whether a reply handed back as it is deserves another attempt (503, 504).
    static bool shouldRetryStatus(const HttpResponse &response);
    // Waits 1 s after the first attempt, 2 s after the second, and so on.
    static QCoro::Task<> waitBeforeRetry(int attemptsMade, int retriesRemaining, CancellationToken cancellation);
    static void logAttempt(Logger::Level level, const QString &requestId, const QString &message);

    template<typename T>
    static T decodeReply(const HttpResponse &response, const QString &requestId, BodyDecoder<T> decodeBody = nullptr)
    {
        if constexpr (!replyReadsBody<T>()) {
            return T{};
        } else {
            try {
                T value = decodeBody ? decodeBody(response.body)
                                     : ReplyDecoder<T>::decode(JsonDocumentReader::parse(response.body));
                logAttempt(Logger::Level::Debug, requestId, QStringLiteral("Successfully decoded response"));
                return value;
            } catch (const DecodingError &error) {
                logAttempt(Logger::Level::Error, requestId,
                           QStringLiteral("Failed to decode response: ") + error.description());
                throw BackendError::decodingFailed(error.description());
            }
        }
    }

};
