#pragma once

#include "KestrinShared/Errors/KestrinError.h"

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

    SupabaseClientError(Kind kind, QString description, int httpStatus = 0);

    static SupabaseClientError sessionMissing();

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of a refusal; 0 for every other kind.
    int httpStatus() const noexcept { return m_httpStatus; }

private:
    Kind m_kind;
    int m_httpStatus;
};
