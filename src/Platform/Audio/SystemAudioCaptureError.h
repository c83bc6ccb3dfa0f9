#pragma once

#include "Foundation/Errors/KestrinError.h"

// Why the capture of what the computer plays did not start.
class SystemAudioCaptureError : public KestrinError
{
public:
    enum class Code {
        // No sound server to talk to.
        audioComponentUnavailable,
        // No default output, or no monitor of it to record.
        deviceUnavailable,
        // The sound server refused the format asked.
        converter,
        // Any other failure; `status()` holds the sound server's code, 0 when
        // the server did not answer in time.
        unableToStart,
        // The sound server does not let this user record its output.
        noPermission,
    };

    explicit SystemAudioCaptureError(Code code, int status = 0);

    Code code() const noexcept { return m_code; }
    int status() const noexcept { return m_status; }

private:
    Code m_code;
    int m_status;
};
