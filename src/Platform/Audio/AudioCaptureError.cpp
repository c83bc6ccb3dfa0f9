/*
 * Builds capture errors; the default one is a generic failure with an empty description.
 */
#include "Platform/Audio/AudioCaptureError.h"

AudioCaptureError::AudioCaptureError()
    : AudioCaptureError(Kind::Failed, QString())
{
}

AudioCaptureError::AudioCaptureError(Kind kind, QString description)
    : KestrinError(std::move(description))
    , m_kind(kind)
{
}
