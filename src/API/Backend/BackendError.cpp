#include "API/Backend/BackendError.h"

BackendError::BackendError(Kind kind, QString description, int statusCode, int underlyingCode)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_underlyingCode(underlyingCode)
{
}

BackendError BackendError::networkError(const QString &underlyingDescription, int code)
{
    return BackendError(Kind::NetworkError, QStringLiteral("Network error: ") + underlyingDescription, 0, code);
}

BackendError BackendError::httpError(int statusCode)
{
    return BackendError(Kind::HttpError, QStringLiteral("HTTP error: %1").arg(statusCode), statusCode);
}

BackendError BackendError::encodingFailed(const QString &underlyingDescription)
{
    return BackendError(Kind::EncodingFailed, QStringLiteral("Encoding failed: ") + underlyingDescription);
}

BackendError BackendError::decodingFailed(const QString &underlyingDescription)
{
    return BackendError(Kind::DecodingFailed, QStringLiteral("Decoding failed: ") + underlyingDescription);
}

BackendError BackendError::invalidURL()
{
    return BackendError(Kind::InvalidURL, QStringLiteral("Invalid URL"));
}

BackendError BackendError::invalidResponse()
{
    return BackendError(Kind::InvalidResponse, QStringLiteral("Invalid response"));
}

BackendError BackendError::noData()
{
    return BackendError(Kind::NoData, QStringLiteral("No data received"));
}

BackendError BackendError::notSignedIn()
{
    return BackendError(Kind::NotSignedIn, QStringLiteral("Missing auth token"));
}

BackendError BackendError::signedInAsAnotherAccount()
{
    return BackendError(Kind::NotSignedIn, QStringLiteral("Signed in as another account"));
}
