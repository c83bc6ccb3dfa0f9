#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QMetaType>

// Why a capture stream did not open or stopped on its own.
class AudioCaptureError : public KestrinError
{
public:
    enum class Kind {
        // The sound server refused us: the desktop's counterpart of denied access.
        AccessRefused,
        // No input to record from: no such device, or no sound server.
        NoDevice,
        // The stream could not be set up or broke for another reason.
        Failed,
    };

    AudioCaptureError();
    AudioCaptureError(Kind kind, QString description);

    Kind kind() const noexcept { return m_kind; }
    bool isAccessRefused() const noexcept { return m_kind == Kind::AccessRefused; }
    bool isNoDevice() const noexcept { return m_kind == Kind::NoDevice; }

private:
    Kind m_kind = Kind::Failed;
};

Q_DECLARE_METATYPE(AudioCaptureError)
