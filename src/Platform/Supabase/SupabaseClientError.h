#pragma once

#include "Foundation/Errors/KestrinError.h"

// The error the Supabase client throws when it got an answer it cannot use, or
// needs a session it does not have. (No answer at all is a TransportError.)
// The description is the server's own message where it sent one.
class SupabaseClientError : public KestrinError
{
public:
    enum class Kind {
        SessionMissing, // no one is signed in
        Refused,        // the server answered with an error status
        InvalidReply,   // an answer the client cannot read
    };

    SupabaseClientError(Kind kind, QString description, int httpStatus = 0, QString serverCode = {});

    static SupabaseClientError sessionMissing();

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of a refusal; 0 for every other kind.
    int httpStatus() const noexcept { return m_httpStatus; }
    // The server's machine-readable reason ("error_code", else "error", such
    // as "invalid_grant"); empty when it sent none.
    const QString &serverCode() const noexcept { return m_serverCode; }

    // True when the auth server refused the credentials it was handed (a
    // refresh token, an authorization code): such a grant will never work
    // again, unlike a server or network fault, which may pass.
    bool isInvalidGrant() const noexcept;

private:
    Kind m_kind;
    int m_httpStatus;
    QString m_serverCode;
};
