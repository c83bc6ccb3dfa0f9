#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QString>

// The error of the account service's own checks.
class AuthError : public KestrinError
{
public:
    enum class Kind { ServerError, InvalidURL, NoData, InvalidCredentials };

    // "Server error (<status>): <message>"
    static AuthError serverError(int statusCode, const QString &message);
    // "Invalid URL"
    static AuthError invalidURL();
    // "No data received"
    static AuthError noData();
    // "Invalid credentials"
    static AuthError invalidCredentials();

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of a server error, else 0.
    int statusCode() const noexcept { return m_statusCode; }
    // The message of a server error, else empty.
    const QString &message() const noexcept { return m_message; }

private:
    AuthError(Kind kind, QString description, int statusCode = 0, QString message = {});

    Kind m_kind;
    int m_statusCode;
    QString m_message;
};
