/*
 * Answers both source questions with no and makes sessions whose open fails at once with noServer,
 * which SystemAudioCapture reports as audioComponentUnavailable. The callbacks are dropped, so no
 * callback ever runs.
 */
#include "Platform/Audio/UnavailableSoundServerClient.h"

namespace {

class NoDeviceSession final : public AudioCaptureSession
{
public:
    explicit NoDeviceSession(QString source)
        : m_source(std::move(source))
    {
    }

    std::optional<Failure> open() override
    {
        return Failure{AudioCaptureError::Kind::NoDevice,
                       QStringLiteral("No audio input \"%1\": no sound server client").arg(m_source),
                       Failure::Reason::noServer};
    }
    // Nothing was ever opened, so there is nothing to close.
    void close(Tail) override {}

private:
    const QString m_source;
};

} // namespace

std::unique_ptr<AudioCaptureSession> UnavailableSoundServerClient::makeCaptureSession(
    AudioCaptureSettings settings, AudioCaptureSession::Callbacks) const
{
    return std::make_unique<NoDeviceSession>(std::move(settings.source));
}

bool UnavailableSoundServerClient::hasInputSource(std::chrono::milliseconds) const
{
    return false;
}

bool UnavailableSoundServerClient::hasOutputMonitor(std::chrono::milliseconds) const
{
    return false;
}
