/*
 * Builds the backend client's errors. Each factory picks a Kind and a fixed description; only
 * httpError sets a status code and can keep the reply body, and the body stays out of the
 * description.
 */
#include "KestrinShared/API/NetworkError.h"

NetworkError::NetworkError(Kind kind, QString description, int statusCode, std::optional<QByteArray> data)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_data(std::move(data))
{
}

NetworkError NetworkError::httpError(int statusCode, std::optional<QByteArray> data)
{
    // The description carries only the number, so status 404 gives "HTTP error: 404"; the body
    // travels in data().
    return NetworkError(Kind::HttpError, QStringLiteral("HTTP error: %1").arg(statusCode), statusCode,
                        std::move(data));
}

NetworkError NetworkError::decodingError(const KestrinError &underlying)
{
    // Only the underlying description is kept, embedded as text; its kind and coding path are
    // lost, and the status code stays 0.
    return NetworkError(Kind::DecodingError, QStringLiteral("Decoding error: ") + underlying.description());
}

NetworkError NetworkError::invalidURL()
{
    return NetworkError(Kind::InvalidURL, QStringLiteral("Invalid URL"));
}

NetworkError NetworkError::invalidResponse()
{
    return NetworkError(Kind::InvalidResponse, QStringLiteral("Invalid response from server"));
}

NetworkError NetworkError::noData()
{
    return NetworkError(Kind::NoData, QStringLiteral("No data received"));
}
