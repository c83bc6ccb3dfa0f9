/*
 * Builds each kind of BackendError through named factories over one private constructor, which
 * sets the kind, description, status and transport code. The factories then fill in optional
 * extras: the bare detail, the reply text and the underlying exception as a cause. Several
 * factories build on one another: networkError with a TransportError, refused and undecodable each
 * start from a simpler form and add to it.
 */
#include "API/Backend/BackendError.h"

#include "KestrinShared/Errors/DecodingError.h"
#include "Platform/Network/TransportError.h"

BackendError::BackendError(Kind kind, QString description, int statusCode, int underlyingCode)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_underlyingCode(underlyingCode)
{
}

BackendError BackendError::networkError(const QString &underlyingDescription, int code)
{
    BackendError error(Kind::NetworkError, QStringLiteral("Network error: ") + underlyingDescription, 0, code);
    // detail keeps the transport's text without the "Network error: " prefix that the description
    // carries.
    error.m_detail = underlyingDescription;
    return error;
}

BackendError BackendError::networkError(const TransportError &transport)
{
    BackendError error = networkError(transport.description(), transport.code());
    // The transport error is stored as an exception_ptr so that cause() can rethrow it unchanged.
    error.m_cause = std::make_exception_ptr(transport);
    return error;
}

BackendError BackendError::httpError(int statusCode)
{
    return BackendError(Kind::HttpError, QStringLiteral("HTTP error: %1").arg(statusCode), statusCode);
}

BackendError BackendError::refused(int statusCode, std::optional<QString> replyText)
{
    // Still of kind HttpError: refused(409, text) describes itself as "HTTP error: 409" and adds
    // only the body text.
    BackendError error = httpError(statusCode);
    error.m_replyText = std::move(replyText);
    return error;
}

BackendError BackendError::encodingFailed(const QString &underlyingDescription)
{
    return BackendError(Kind::EncodingFailed, QStringLiteral("Encoding failed: ") + underlyingDescription);
}

BackendError BackendError::decodingFailed(const QString &underlyingDescription)
{
    BackendError error(Kind::DecodingFailed, QStringLiteral("Decoding failed: ") + underlyingDescription);
    error.m_detail = underlyingDescription;
    return error;
}

BackendError BackendError::undecodable(const DecodingError &decoding, int statusCode, std::optional<QString> replyText)
{
    // Of kind DecodingFailed, yet unlike decodingFailed alone it also carries the reply's status
    // and body.
    BackendError error = decodingFailed(decoding.description());
    error.m_statusCode = statusCode;
    error.m_replyText = std::move(replyText);
    error.m_cause = std::make_exception_ptr(decoding);
    return error;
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
