/*
 * Builds the message passed to KestrinError from the code, adding the status only for
 * unableToStart; for example, unableToStart with status 0 reads "unableToStart(0)".
 */
#include "Platform/Audio/SystemAudioCaptureError.h"

using namespace Qt::StringLiterals;

namespace {

QString describe(SystemAudioCaptureError::Code code, int status)
{
    switch (code) {
    case SystemAudioCaptureError::Code::audioComponentUnavailable:
        return u"audioComponentUnavailable"_s;
    case SystemAudioCaptureError::Code::deviceUnavailable:
        return u"deviceUnavailable"_s;
    case SystemAudioCaptureError::Code::converter:
        return u"converter"_s;
    case SystemAudioCaptureError::Code::unableToStart:
        return u"unableToStart(%1)"_s.arg(status);
    case SystemAudioCaptureError::Code::noPermission:
        return u"noPermission"_s;
    }
    // Reached only for a value that is none of the named codes.
    return u"unknown"_s;
}

} // namespace

SystemAudioCaptureError::SystemAudioCaptureError(Code code, int status)
    : KestrinError(describe(code, status))
    , m_code(code)
    , m_status(status)
{
}
