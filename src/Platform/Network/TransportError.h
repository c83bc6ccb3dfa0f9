#pragma once

#include "Foundation/Errors/KestrinError.h"

// A request that got no complete reply: no connection, time-out, cancellation,
// a body over its limit.
// The codes follow the numbering the backend conventions use for them.
class TransportError : public KestrinError
{
public:
    enum Code {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        // Redirected more often than any honest server needs (a loop, say).
        HTTPTooManyRedirects = -1007,
        NotConnectedToInternet = -1009,
        // The reply's body was over the limit the request set; it was dropped.
        DataLengthExceedsMaximum = -1103,
        SecureConnectionFailed = -1200,
    };

    TransportError(Code code, QString description);

    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};
