#include "API/Backend/BackendRoutes.h"

#include "KestrinShared/API/AccessTokenProvider.h"
#include "KestrinShared/API/BackendClient.h"
#include "Platform/Network/UrlSession.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// The request core's lines name the core as their function, whichever
// template instance wrote them.
constexpr auto kAttemptFunction = "performRequest(request:responseType:)";

bool hasDotSegment(const QUrl &url)
{
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/');
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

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

UrlSession &BackendRoutes::session()
{
    static UrlSession shared(UrlSession::Configuration{30'000, 60'000});
    return shared;
}

const BackendClient &BackendRoutes::backendClient()
{
    static const BackendClient client;
    return client;
}

std::optional<QUrl> BackendRoutes::createURL(const QString &endpoint)
{
    // The text logged names base and endpoint, which is the joined text itself.
    auto url = backendClient().createURL(endpoint);
    if (url && hasDotSegment(*url)) {
        KLOG_ERROR(API, QStringLiteral("Failed to construct backend URL: ") + backendClient().baseURL() + endpoint);
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> BackendRoutes::createURL(const QString &endpoint, const QList<QueryItem> &queryItems)
{
    auto url = backendClient().createURL(endpoint, queryItems);
    if (url && hasDotSegment(*url)) {
        KLOG_ERROR(API, QStringLiteral("Failed to construct backend URL components: ") + backendClient().baseURL()
                            + endpoint);
        return std::nullopt;
    }
    return url;
}

QString BackendRoutes::pathSegment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QByteArray BackendRoutes::serialise(const QJsonObject &payload)
{
    // JSON has no form for NaN or infinity; writing them as null would send
    // something the caller never meant.
    if (holdsNonFiniteNumber(payload))
        throw BackendError::encodingFailed(QStringLiteral("Invalid number value (NaN or infinity) in JSON write"));
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

QCoro::Task<std::optional<QString>> BackendRoutes::accessToken()
{
    AccessTokenProvider *const provider = AccessTokenProvider::shared();
    if (!provider)
        co_return std::nullopt;
    co_return co_await provider->getAccessTokenAsync();
}

QCoro::Task<HttpRequest> BackendRoutes::createAuthenticatedRequest(QUrl url, QByteArray method,
                                                                   std::optional<QByteArray> body)
{
    HttpRequest request;
    request.url = url;
    request.timeoutMs = 60'000;
    request.method = method;
    request.setHeader("Content-Type", "application/json");

    const std::optional<QString> token = co_await accessToken();
    const QString target = QString::fromLatin1(method) + u' ' + url.toString(QUrl::FullyEncoded);
    if (token) {
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
        KLOG_DEBUG(API, QStringLiteral("Added authorization header for ") + target);
    } else {
        KLOG_WARNING(API, QStringLiteral("No access token available for ") + target);
    }
    request.body = std::move(body);
    co_return request;
}

QCoro::Task<> BackendRoutes::performDELETE(QString endpoint, std::optional<QJsonObject> payload)
{
    const auto url = createURL(endpoint);
    if (!url)
        throw BackendError::invalidURL();
    std::optional<QByteArray> body;
    if (payload)
        body = serialise(*payload);
    const HttpRequest request = co_await createAuthenticatedRequest(*url, "DELETE", body);
    co_await performRequest<EmptyBackendResponse>(request, {});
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

QCoro::Task<HttpResponse> BackendRoutes::sendChecked(HttpRequest request, CancellationToken cancellation,
                                                     QString requestId)
{
    HttpResponse response;
    try {
        response = co_await session().send(std::move(request), cancellation);
    } catch (const TransportError &error) {
        logAttempt(Logger::Level::Error, requestId, QStringLiteral("Network error: ") + error.description());
        throw BackendError::networkError(error.description(), error.code());
    }
    if (!response.isHttp()) {
        logAttempt(Logger::Level::Error, requestId, QStringLiteral("Invalid HTTP response"));
        throw BackendError::invalidResponse();
    }
    if (!response.isSuccess()) {
        // The error body is dropped unread: it is neither logged nor passed on.
        logAttempt(Logger::Level::Error, requestId,
                   QStringLiteral("HTTP error - status: %1").arg(response.statusCode));
        throw BackendError::httpError(response.statusCode);
    }
    co_return response;
}

QCoro::Task<> BackendRoutes::waitBeforeRetry(int retriesRemaining, CancellationToken cancellation)
{
    const int seconds = 1 << std::max(0, kMaxRetries - retriesRemaining);
    KLOG_INFO(API, QStringLiteral("Retrying request after %1 seconds. Retries remaining: %2")
                       .arg(QString::number(double(seconds), 'f', 1))
                       .arg(retriesRemaining));

    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(seconds * 1000);
    if (CancellationState *state = cancellation.state()) {
        // Cancelling ends the wait at once.
        QObject::connect(state, &CancellationState::cancelled, &timer, [&timer] { timer.setInterval(0); timer.start(); });
    }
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
