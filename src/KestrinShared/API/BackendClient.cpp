/*
 * Builds backend URLs and requests and sends them through the shared URL session. The base URL is
 * fixed at construction. createURL() appends an endpoint and, optionally, a percent-encoded query.
 * createRequest() fills in the method, the JSON content type, the bearer token and extra headers.
 * sendChecked() turns a non-HTTP or unsuccessful response into a thrown NetworkError.
 */
#include "KestrinShared/API/BackendClient.h"

#include "Foundation/Config/Env.h"
#include "Platform/Network/UrlSession.h"

namespace {

// Sixty seconds for each request.
constexpr int kRequestTimeoutMs = 60'000;

// Characters a query name or value keeps as they are; the rest is percent-encoded.
const QByteArray kQueryKeepChars = "!$'()*+,;:@/?";

std::optional<QUrl> parseURL(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // StrictMode makes a malformed URL invalid instead of letting the parser repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

BackendClient::BackendClient(std::optional<QString> baseURL)
{
    if (baseURL) {
        // A base URL passed in is used as it is, even when empty.
        m_baseURL = *baseURL;
        return;
    }
    const QString configured = Env::get(QStringLiteral("BACKEND_BASE_URL"));
    // An unset or empty BACKEND_BASE_URL falls back to the local default.
    m_baseURL = configured.isEmpty() ? defaultBaseURL() : configured;
}

QString BackendClient::defaultBaseURL()
{
    return QStringLiteral("http://localhost:5001");
}

std::optional<QUrl> BackendClient::createURL(const QString &endpoint) const
{
    const QString text = m_baseURL + endpoint;
    auto url = parseURL(text);
    if (!url)
        KLOG_ERROR(API, QStringLiteral("Failed to construct backend URL: ") + text);
    return url;
}

std::optional<QUrl> BackendClient::createURL(const QString &endpoint, const QList<QueryItem> &queryItems) const
{
    const QString text = m_baseURL + endpoint;
    auto url = parseURL(text);
    if (!url) {
        KLOG_ERROR(API, QStringLiteral("Failed to construct backend URL components: ") + text);
        return std::nullopt;
    }

    QByteArray query;
    for (const QueryItem &item : queryItems) {
        if (!query.isEmpty())
            query += '&';
        // '&' and '=' are not in the keep set, so inside a name or value they are encoded and
        // cannot split the query. Items {q, "a b"} and {flag, no value} give "q=a%20b&flag".
        query += QUrl::toPercentEncoding(item.name, kQueryKeepChars);
        if (item.value)
            query += '=' + QUrl::toPercentEncoding(*item.value, kQueryKeepChars);
    }
    // Setting the query replaces any query the endpoint text carried; with no items, that query is
    // removed.
    if (queryItems.isEmpty())
        url->setQuery(QString(), QUrl::StrictMode);
    else
        url->setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    if (!url->isValid()) {
        KLOG_ERROR(API, QStringLiteral("Failed to construct URL with query parameters for endpoint: ") + endpoint);
        return std::nullopt;
    }
    return url;
}

HttpRequest BackendClient::createRequest(const QUrl &url, const QByteArray &method,
                                         const std::optional<QByteArray> &body,
                                         const std::optional<Headers> &headers,
                                         const std::optional<QString> &accessToken) const
{
    HttpRequest request;
    request.url = url;
    request.timeoutMs = kRequestTimeoutMs;
    request.method = method;
    // The JSON content type goes on every request, even one without a body. Caller headers are set
    // after it and after the token.
    request.setHeader("Content-Type", "application/json");
    if (accessToken)
        request.setHeader("Authorization", "Bearer " + accessToken->toUtf8());
    if (headers) {
        for (const auto &[name, value] : *headers)
            request.setHeader(name, value);
    }
    request.body = body;
    return request;
}

QCoro::Task<HttpResponse> BackendClient::sendChecked(HttpRequest request, bool keepErrorBody) const
{
    HttpResponse response = co_await UrlSession::shared().send(std::move(request));
    if (!response.isHttp())
        throw NetworkError::invalidResponse();
    if (!response.isSuccess()) {
        // The error body is kept only when asked for; otherwise the error carries the status
        // alone.
        throw NetworkError::httpError(response.statusCode,
                                      keepErrorBody ? std::optional(response.body) : std::nullopt);
    }
    co_return response;
}

QCoro::Task<> BackendClient::performRequest(HttpRequest request) const
{
    // Errors pass through as thrown; the response and any error body are dropped.
    co_await sendChecked(std::move(request), false);
}

void BackendClient::logDecodingFailure(const DecodingError &error)
{
    KLOG_ERROR(API, QStringLiteral("Decoding error: ") + error.description());
}
