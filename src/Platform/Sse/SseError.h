#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QMetaType>

// Why an event-stream connection failed.
class SseError : public KestrinError
{
public:
    enum class Kind {
        UnsuccessfulResponse, // the server answered with a status other than 2xx
        Network,              // no connection, or the connection broke
        ResponseTimeout,      // the response headers did not arrive in time
        IdleTimeout,          // no bytes arrived for longer than the idle time-out
        EventTooLarge,        // a line or an event went over the size limit
        HeaderTransform,      // the header hook failed, so no request was sent
    };

    SseError();
    SseError(Kind kind, QString description, int httpStatus = 0);

    static SseError unsuccessfulResponse(int httpStatus);

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of an unsuccessful response; 0 for other kinds.
    int httpStatus() const noexcept { return m_httpStatus; }

private:
    Kind m_kind = Kind::Network;
    int m_httpStatus = 0;
};

Q_DECLARE_METATYPE(SseError)
