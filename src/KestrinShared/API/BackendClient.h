#pragma once

#include "Foundation/Logging/Logger.h"
#include "KestrinShared/API/NetworkError.h"
#include "KestrinShared/API/QueryItem.h"
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The shared module's small client of the maker's backend: it knows the
// base URL, joins endpoints to it, builds JSON requests with an optional
// bearer token and sends them over the shared session.
class BackendClient
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Without a value the base URL is BACKEND_BASE_URL, else the local
    // development server.
    explicit BackendClient(std::optional<QString> baseURL = std::nullopt);

    static QString defaultBaseURL();

    const QString &baseURL() const noexcept { return m_baseURL; }

    // baseURL + endpoint, joined as text; nothing (after an error line) when it is no URL.
    std::optional<QUrl> createURL(const QString &endpoint) const;
    // The same with a query, which replaces any query text the endpoint carried.
    std::optional<QUrl> createURL(const QString &endpoint, const QList<QueryItem> &queryItems) const;

    // A JSON request with a 60 s time-out; `headers` are set last, so they
    // may replace "Content-Type" or "Authorization".
    HttpRequest createRequest(const QUrl &url, const QByteArray &method,
                              const std::optional<QByteArray> &body = std::nullopt,
                              const std::optional<Headers> &headers = std::nullopt,
                              const std::optional<QString> &accessToken = std::nullopt) const;

    // Sends the request and decodes the reply as T (through T::fromJson).
    // Throws TransportError, NetworkError::invalidResponse, httpError (with
    // the body) or decodingError.
    template<typename T>
    QCoro::Task<T> performRequest(HttpRequest request) const
    {
        const HttpResponse response = co_await sendChecked(std::move(request), true);
        try {
            co_return JsonDocumentReader::decode<T>(response.body);
        } catch (const DecodingError &error) {
            logDecodingFailure(error);
            throw NetworkError::decodingError(error);
        }
    }

    // Sends the request; completes when the status is 200 to 299. The body is ignored.
    QCoro::Task<> performRequest(HttpRequest request) const;

private:
    QCoro::Task<HttpResponse> sendChecked(HttpRequest request, bool keepErrorBody) const;
    static void logDecodingFailure(const DecodingError &error);

    QString m_baseURL;
};
