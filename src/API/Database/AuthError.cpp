/*
 * Builds the AuthError values this code throws. Each has a kind and a fixed description passed to
 * KestrinError; only serverError also stores a status code and message.
 */
#include "API/Database/AuthError.h"

using namespace Qt::StringLiterals;

AuthError::AuthError(Kind kind, QString description, int statusCode, QString message)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_message(std::move(message))
{
}

AuthError AuthError::serverError(int statusCode, const QString &message)
{
    // Example: serverError(502, "x") describes itself as "Server error (502): x" and keeps 502 and
    // "x" separately.
    return AuthError(Kind::ServerError, u"Server error ("_s + QString::number(statusCode) + u"): "_s + message,
                     statusCode, message);
}

AuthError AuthError::invalidURL()
{
    return AuthError(Kind::InvalidURL, u"Invalid URL"_s);
}

AuthError AuthError::noData()
{
    return AuthError(Kind::NoData, u"No data received"_s);
}

AuthError AuthError::invalidCredentials()
{
    return AuthError(Kind::InvalidCredentials, u"Invalid credentials"_s);
}
