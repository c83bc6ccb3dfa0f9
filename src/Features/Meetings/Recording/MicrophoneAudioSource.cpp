/*
 * Supplies meeting audio from the default input device through an AudioCapture set up for 16 kHz
 * mono, passing each sink straight to the capture on start. The capture's started, failed and
 * interrupted signals are only logged.
 */
#include "Features/Meetings/Recording/MicrophoneAudioSource.h"

#include "Foundation/Logging/Logger.h"

using namespace Qt::StringLiterals;

namespace {

AudioCaptureSettings microphoneSettings()
{
    AudioCaptureSettings settings;
    settings.source = AudioCaptureSettings::defaultInput;
    // 16,000 Hz and one channel: the format the transcriber takes, so buffers arrive without
    // conversion.
    settings.sampleRate = 16000;
    settings.channelCount = 1;
    settings.streamName = u"Meeting transcription"_s;
    return settings;
}

} // namespace

MicrophoneAudioSource::MicrophoneAudioSource()
    : m_capture(microphoneSettings())
{
    // The capture is each connection's context, so these logging hooks last exactly as long as the
    // member.
    QObject::connect(&m_capture, &AudioCapture::started, &m_capture,
                     [] { KLOG_INFO(Audio, u"✅ Audio streaming started for microphone fallback"_s); });
    QObject::connect(&m_capture, &AudioCapture::failed, &m_capture, [](const AudioCaptureError &error) {
        KLOG_ERROR(Audio, u"❌ Failed to start microphone fallback: "_s + error.description());
    });
    QObject::connect(&m_capture, &AudioCapture::interrupted, &m_capture, [](const AudioCaptureError &error) {
        KLOG_ERROR(Audio, u"❌ Microphone fallback stopped: "_s + error.description());
    });
}

void MicrophoneAudioSource::startCapture(BufferSink sink)
{
    KLOG_INFO(Audio, u"🎙️ Using default input device"_s);
    m_capture.start(std::move(sink));
}

void MicrophoneAudioSource::stopCapture()
{
    m_capture.stop();
}
