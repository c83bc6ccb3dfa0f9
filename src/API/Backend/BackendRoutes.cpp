/*
 * Implements the request core that every backend route goes through. URLs come from backendURL,
 * which joins a base and a path, with ids and query items escaped by pathSegment, idSegment and
 * queryText. A request flows from send or perform into sendWithPolicy. That function builds the
 * request once with createAuthenticatedRequest, then loops over sendOnce attempts, waiting with
 * exponential back-off between retryable failures. sendOnce either hands the raw reply back or
 * maps failures to BackendError, logging under a short per-attempt id.
 */
#include "API/Backend/BackendRoutes.h"

#include "KestrinShared/API/AccessTokenProvider.h"
#include "Foundation/Config/Env.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace {

// Returns nothing for empty text or for text that QUrl rejects in strict mode, so malformed
// escapes or illegal characters fail here instead of being repaired.
std::optional<QUrl> parseURL(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The request core's lines name the core as their function, whichever
// template instance wrote them.
constexpr auto kAttemptFunction = "performRequest(request:responseType:)";

bool hasDotSegment(const QUrl &url)
{
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/');
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

// Walks arrays and objects recursively and is true as soon as any number anywhere in the tree is
// NaN or infinite; strings, booleans and nulls never count.
bool holdsNonFiniteNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return !std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &v) { return holdsNonFiniteNumber(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::any_of(object.begin(), object.end(), [](const QJsonValue &v) { return holdsNonFiniteNumber(v); });
    }
    return false;
}

} // namespace

QString BackendRoutes::defaultBaseURL()
{
    return QStringLiteral("http://localhost:5001");
}

QString BackendRoutes::baseURL()
{
    // Env is read on every call, so a changed BACKEND_BASE_URL applies to the next URL built; an
    // empty value counts as unset.
    const QString configured = Env::get(QStringLiteral("BACKEND_BASE_URL"));
    return configured.isEmpty() ? defaultBaseURL() : configured;
}

std::optional<QUrl> BackendRoutes::createURL(const QString &endpoint)
{
    return backendURL(baseURL(), endpoint, std::nullopt, BasePath::KeptInFront);
}

std::optional<QUrl> BackendRoutes::urlOn(const QString &base, const QString &endpoint)
{
    return backendURL(base, endpoint, std::nullopt, BasePath::KeptInFront);
}

std::optional<QUrl> BackendRoutes::createURL(const QString &endpoint, const QList<QueryItem> &queryItems)
{
    return backendURL(baseURL(), endpoint, queryItems, BasePath::KeptInFront);
}

std::optional<QUrl> BackendRoutes::backendURL(const QString &base, const QString &path,
                                              const std::optional<QList<QueryItem>> &queryItems, BasePath mode)
{
    std::optional<QUrl> url;
    // Base and path are concatenated as text before parsing, so a base ending in "/" and a path
    // starting with "/" give a double slash rather than being merged.
    if (mode == BasePath::KeptInFront) {
        // The text logged names base and path, which is the joined text itself.
        const QString text = base + path;
        url = parseURL(text);
        if (!url || hasDotSegment(*url)) {
            KLOG_ERROR(API, (queryItems ? QStringLiteral("Failed to construct backend URL components: ")
                                        : QStringLiteral("Failed to construct backend URL: "))
                                + text);
            return std::nullopt;
        }
    } else {
        url = QUrl(base, QUrl::StrictMode);
        if (!url->isValid()) {
            KLOG_ERROR(Auth, QStringLiteral("Invalid or missing backend URL: '") + base + u'\'');
            return std::nullopt;
        }
        // TolerantMode keeps the path's existing percent-escapes instead of encoding them a second
        // time.
        url->setPath(path, QUrl::TolerantMode);
        url->setQuery(QString());
    }
    if (queryItems) {
        // An empty item list removes the query entirely; otherwise the escaped pairs replace
        // whatever query the base or path carried.
        url->setQuery(queryItems->isEmpty() ? QString() : queryText(*queryItems), QUrl::StrictMode);
        if (!url->isValid()) {
            if (mode == BasePath::KeptInFront)
                KLOG_ERROR(API, QStringLiteral("Failed to construct URL with query parameters for endpoint: ") + path);
            return std::nullopt;
        }
    }
    if (!url->isValid())
        return std::nullopt;
    return url;
}

QString BackendRoutes::queryText(const QList<QueryItem> &items)
{
    QStringList pairs;
    // An item without a value is written as the bare name: ("a", "1") and ("flag", none) give
    // "a=1&flag", and a value "a b+c" becomes "a%20b%2Bc".
    for (const QueryItem &item : items) {
        QString pair = QString::fromLatin1(QUrl::toPercentEncoding(item.name));
        if (item.value)
            pair += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*item.value));
        pairs.append(pair);
    }
    return pairs.join(u'&');
}

QString BackendRoutes::pathSegment(const QString &id)
{
    // The id is UTF-8 encoded and then escaped, so "a/b?c" becomes "a%2Fb%3Fc".
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

std::optional<QString> BackendRoutes::idSegment(const QString &id)
{
    // These three are rejected before encoding because they pass through percent-encoding
    // unchanged and would become an empty or dot segment of the path.
    if (id.isEmpty() || id == u"." || id == u"..")
        return std::nullopt;
    return pathSegment(id);
}

QByteArray BackendRoutes::serialise(const QJsonObject &payload)
{
    // JSON has no form for NaN or infinity; writing them as null would send
    // something the caller never meant.
    if (holdsNonFiniteNumber(payload))
        throw BackendError::encodingFailed(QStringLiteral("Invalid number value (NaN or infinity) in JSON write"));
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

QCoro::Task<HttpRequest> BackendRoutes::createAuthenticatedRequest(QUrl url, QByteArray method,
                                                                   std::optional<QByteArray> body,
                                                                   const RequestPolicy &policy)
{
    HttpRequest request;
    request.url = url;
    request.timeoutMs = policy.timeoutMs;
    request.maxResponseBytes = policy.replyLimitBytes;
    request.method = method;
    if (!policy.contentType.isEmpty())
        request.setHeader("Content-Type", policy.contentType);

    // A route that wants no token never consults the provider, so nothing is asked for and no
    // warning is logged.
    if (policy.token == RequestPolicy::Token::None) {
        request.body = std::move(body);
        co_return request;
    }
    // The policy's own provider wins over the shared one; when both are null, no token is asked
    // for and the request is treated as having none.
    AccessTokenProvider *const provider = policy.tokenProvider ? policy.tokenProvider : AccessTokenProvider::shared();
    std::optional<QString> token;
    std::optional<QString> tokenAccount;
    if (provider) {
        QCoro::Task<std::optional<QString>> asking = provider->getAccessTokenAsync();
        token = co_await std::move(asking);
        // In the same turn as the token, so both name one session: a sign-in
        // of someone else in between would otherwise go unseen.
        if (policy.account)
            tokenAccount = provider->signedInUserId();
    }
    const QString target = QString::fromLatin1(method) + u' ' + url.toString(QUrl::FullyEncoded);
    // The account check needs a token: without one, the request falls through to the Required,
    // warning or default branches below, even when an account was named.
    if (token && policy.account && tokenAccount != policy.account) {
        // What belongs to one account never goes out under another's token.
        KLOG_DEBUG(API, QStringLiteral("Not sent under another account: ") + target);
        throw BackendError::signedInAsAnotherAccount();
    }
    if (token) {
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
        KLOG_DEBUG(API, QStringLiteral("Added authorization header for ") + target);
    } else if (policy.token == RequestPolicy::Token::Required) {
        // The route says in its own words what could not be done.
        throw BackendError::notSignedIn();
    } else if (!policy.noTokenWarning.isEmpty()) {
        KLOG_WARNING(API, policy.noTokenWarning);
    } else {
        KLOG_WARNING(API, QStringLiteral("No access token available for ") + target);
    }
    request.body = std::move(body);
    co_return request;
}

QCoro::Task<> BackendRoutes::performDELETE(QString endpoint, std::optional<QJsonObject> payload, RequestPolicy policy)
{
    const auto url = createURL(endpoint);
    if (!url)
        throw BackendError::invalidURL();
    std::optional<QByteArray> body;
    if (payload)
        body = serialise(*payload);
    // The reply is decoded as EmptyBackendResponse and discarded, so only failures reach the
    // caller; an absent payload sends no body at all.
    QCoro::Task<EmptyBackendResponse> deleting =
        perform<EmptyBackendResponse>("DELETE", url, std::move(body), std::move(policy));
    co_await std::move(deleting);
}

std::optional<QString> BackendRoutes::bodyText(const QByteArray &body)
{
    // A fresh decoder per call, so no state carries over between bodies; any invalid UTF-8
    // sequence makes the whole result nothing rather than text with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<HttpResponse> BackendRoutes::replyOf(QCoro::Task<HttpResponse> sending)
{
    // The error is built inside the handler and thrown after it, keeping the TransportError as its
    // cause through networkError's overload.
    std::optional<BackendError> failure;
    try {
        co_return co_await std::move(sending);
    } catch (const TransportError &error) {
        failure.emplace(BackendError::networkError(error));
    }
    throw *failure;
}

void BackendRoutes::acceptOnly(const HttpResponse &response, int wanted)
{
    if (!response.isHttp())
        throw BackendError::invalidResponse();
    // Exactly one status passes: with wanted 201, even a 200 reply is refused, carrying its body
    // as text when that is valid UTF-8.
    if (response.statusCode != wanted)
        throw BackendError::refused(response.statusCode, bodyText(response.body));
}

QCoro::Task<HttpResponse> BackendRoutes::send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                              RequestPolicy policy, CancellationToken cancellation,
                                              UrlSession::BodySentObserver onBodySent)
{
    QCoro::Task<Sent> sending = sendWithPolicy(std::move(method), std::move(url), std::move(body), std::move(policy),
                                               std::move(cancellation), std::move(onBodySent));
    Sent sent = co_await std::move(sending);
    co_return std::move(sent.response);
}

QCoro::Task<HttpResponse> BackendRoutes::sendStreaming(QByteArray method, QUrl url, std::shared_ptr<QIODevice> body,
                                                       RequestPolicy policy, CancellationToken cancellation,
                                                       UrlSession::BodySentObserver onBodySent)
{
    QCoro::Task<Sent> sending = sendWithPolicy(std::move(method), std::move(url), std::nullopt, std::move(policy),
                                               std::move(cancellation), std::move(onBodySent), std::move(body));
    Sent sent = co_await std::move(sending);
    co_return std::move(sent.response);
}

QCoro::Task<BackendRoutes::Sent> BackendRoutes::sendWithPolicy(QByteArray method, QUrl url,
                                                               std::optional<QByteArray> body, RequestPolicy policy,
                                                               CancellationToken cancellation,
                                                               UrlSession::BodySentObserver onBodySent,
                                                               std::shared_ptr<QIODevice> bodyDevice)
{
    // The request, token included, is built once and reused by every attempt, so a retry never
    // asks the provider again.
    QCoro::Task<HttpRequest> building = createAuthenticatedRequest(url, method, std::move(body), policy);
    HttpRequest request = co_await std::move(building);
    // The streaming body is attached after the build, since createAuthenticatedRequest takes only
    // a byte body.
    request.bodyDevice = std::move(bodyDevice);
    const UrlSession session(policy.session);
    // A policy asking for zero or fewer attempts still sends once.
    const int attempts = std::max(1, policy.attempts);
    for (int attempt = 1;; ++attempt) {
        // With three attempts, attempt 1 leaves 2 retries and attempt 3 leaves 0, after which any
        // reply is returned and any error rethrown as it is.
        const int retriesRemaining = attempts - attempt;
        // Each attempt gets a new id, the first eight characters of makeUpperCaseUuid's text,
        // which its log lines carry.
        const QString requestId = makeUpperCaseUuid().left(8);
        try {
            QCoro::Task<HttpResponse> sending =
                sendOnce(session, request, policy, cancellation, requestId, onBodySent);
            HttpResponse response = co_await std::move(sending);
            // A reply handed back as it is counts as final unless it is a 503 or 504 and retries
            // remain.
            if (retriesRemaining <= 0 || !shouldRetryStatus(response))
                co_return Sent{std::move(response), requestId};
        } catch (const BackendError &error) {
            if (retriesRemaining <= 0 || !shouldRetry(error))
                throw;
        } catch (const TransportError &error) {
            // A TransportError is judged by the same rules through a temporary networkError, but
            // the original TransportError is what gets rethrown.
            if (retriesRemaining <= 0 || !shouldRetry(BackendError::networkError(error.description(), error.code())))
                throw;
        }
        co_await waitBeforeRetry(attempt, retriesRemaining, cancellation);
    }
}

bool BackendRoutes::shouldRetryStatus(const HttpResponse &response)
{
    // Only a reply handed back as it is gets here with a status other than 2xx.
    return response.isHttp() && (response.statusCode == 503 || response.statusCode == 504);
}

bool BackendRoutes::shouldRetry(const KestrinError &error)
{
    const auto *backendError = dynamic_cast<const BackendError *>(&error);
    if (!backendError)
        return false;
    switch (backendError->kind()) {
    case BackendError::Kind::HttpError:
        return backendError->statusCode() == 503 || backendError->statusCode() == 504;
    case BackendError::Kind::NetworkError:
        return backendError->underlyingCode() == TransportError::TimedOut
            || backendError->underlyingCode() == TransportError::NetworkConnectionLost
            || backendError->underlyingCode() == TransportError::NotConnectedToInternet;
    default:
        return false;
    }
}

QCoro::Task<HttpResponse> BackendRoutes::sendOnce(UrlSession session, HttpRequest request,
                                                  RequestPolicy policy, CancellationToken cancellation,
                                                  QString requestId, UrlSession::BodySentObserver onBodySent)
{
    // In this path a transport failure escapes as TransportError without a log line, and any
    // status, 4xx and 5xx included, comes back as a reply.
    if (policy.errors == RequestPolicy::Errors::ReplyAsIs) {
        // The route judges the reply and words its own failures.
        QCoro::Task<HttpResponse> sending = session.send(std::move(request), cancellation, std::move(onBodySent));
        co_return co_await std::move(sending);
    }
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = session.send(std::move(request), cancellation, std::move(onBodySent));
        response = co_await std::move(sending);
    } catch (const TransportError &error) {
        logAttempt(Logger::Level::Error, requestId, QStringLiteral("Network error: ") + error.description());
        // Rethrown as a BackendError without the TransportError kept as its cause, unlike replyOf.
        throw BackendError::networkError(error.description(), error.code());
    }
    if (!response.isHttp()) {
        logAttempt(Logger::Level::Error, requestId, QStringLiteral("Invalid HTTP response"));
        throw BackendError::invalidResponse();
    }
    // An explicit list replaces the default test outright: with successStatuses {200}, a 204 reply
    // fails as httpError(204).
    const bool succeeded = policy.successStatuses.isEmpty() ? response.isSuccess()
                                                            : policy.successStatuses.contains(response.statusCode);
    if (!succeeded) {
        // The error body is dropped unread: it is neither logged nor passed on.
        logAttempt(Logger::Level::Error, requestId,
                   QStringLiteral("HTTP error - status: %1").arg(response.statusCode));
        throw BackendError::httpError(response.statusCode);
    }
    co_return response;
}

QCoro::Task<> BackendRoutes::waitBeforeRetry(int attemptsMade, int retriesRemaining, CancellationToken cancellation)
{
    // The wait doubles each attempt and stops growing at 32 s: attempt 1 waits 1 s, attempt 2
    // waits 2 s, attempt 3 waits 4 s, and the sixth and later attempts wait 32 s.
    const int seconds = 1 << std::clamp(attemptsMade - 1, 0, 5);
    KLOG_INFO(API, QStringLiteral("Retrying request after %1 seconds. Retries remaining: %2")
                       .arg(QString::number(double(seconds), 'f', 1))
                       .arg(retriesRemaining));

    // The timer is local, so the connection made with it as context goes away when it is destroyed
    // at the end of this call.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(seconds * 1000);
    if (CancellationState *state = cancellation.state()) {
        // Cancelling ends the wait at once.
        QObject::connect(state, &CancellationState::cancelled, &timer, [&timer] { timer.setInterval(0); timer.start(); });
    }
    // A token that is already cancelled skips the wait; either way, the check below turns
    // cancellation into a Cancelled TransportError.
    if (!cancellation.isCancelled()) {
        timer.start();
        co_await qCoro(timer).waitForTimeout();
    }
    if (cancellation.isCancelled())
        throw TransportError(TransportError::Cancelled, QStringLiteral("cancelled"));
}

void BackendRoutes::logAttempt(Logger::Level level, const QString &requestId, const QString &message)
{
    Logger &logger = Logger::shared();
    if (logger.isEnabled(level))
        logger.write(level, u'[' + requestId + QStringLiteral("] ") + message, Logger::Category::API, __FILE__,
                     kAttemptFunction, __LINE__);
}
