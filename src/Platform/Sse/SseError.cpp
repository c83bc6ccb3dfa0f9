/*
 * Builds connection errors: a default one of kind Network with no text, and one for a refused
 * response whose description names its HTTP status.
 */
#include "Platform/Sse/SseError.h"

SseError::SseError()
    : SseError(Kind::Network, QString())
{
}

SseError::SseError(Kind kind, QString description, int httpStatus)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_httpStatus(httpStatus)
{
}

SseError SseError::unsuccessfulResponse(int httpStatus)
{
    return SseError(Kind::UnsuccessfulResponse,
                    QStringLiteral("Event stream answered with HTTP status %1").arg(httpStatus), httpStatus);
}
