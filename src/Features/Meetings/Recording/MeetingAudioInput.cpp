/*
 * Starts one capture for the sink, system audio first, and falls back to the microphone when there
 * is no system source or its start throws. stopCapture stops and releases whichever sources exist.
 */
#include "Features/Meetings/Recording/MeetingAudioInput.h"

#include "Features/Meetings/Recording/MicrophoneAudioSource.h"
#include "Features/Meetings/Recording/SystemAudioSource.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Audio/SystemAudioCaptureError.h"

using namespace Qt::StringLiterals;

MeetingAudioInput::Devices MeetingAudioInput::Devices::desktop()
{
    return Devices{
        [] { return std::make_unique<SystemAudioSource>(); },
        [] { return std::make_unique<MicrophoneAudioSource>(); },
    };
}

MeetingAudioInput::MeetingAudioInput(Devices devices, CaptureErrorHandler onCaptureError)
    : m_devices(std::move(devices))
    , m_onCaptureError(std::move(onCaptureError))
{
}

MeetingAudioInput::~MeetingAudioInput()
{
    stopCapture();
}

void MeetingAudioInput::startCapture(BufferSink sink)
{
    // Stopping first means a repeated start never leaves an earlier source running.
    stopCapture();
    KLOG_INFO(Audio, u"🎧 Using system audio capture (output monitor)"_s);
    if (m_devices.systemAudio)
        m_systemAudio = m_devices.systemAudio();
    if (!m_systemAudio) {
        startMicrophone(std::move(sink));
        return;
    }
    try {
        // The sink is copied here because the microphone fallback below still needs it.
        m_systemAudio->startCapture(sink);
        KLOG_INFO(Audio, u"✅ System audio capture started successfully"_s);
        return;
    } catch (const SystemAudioCaptureError &error) {
        // A system audio error goes to the handler without a log line; other std::exceptions are
        // logged; any other exception propagates.
        if (m_onCaptureError)
            m_onCaptureError(error);
    } catch (const std::exception &error) {
        KLOG_ERROR(Audio, u"❌ Failed to start system audio capture: "_s + QString::fromUtf8(error.what()));
    }
    startMicrophone(std::move(sink));
}

void MeetingAudioInput::stopCapture()
{
    if (m_systemAudio) {
        m_systemAudio->stopCapture();
        m_systemAudio.reset();
        KLOG_INFO(Audio, u"🛑 System audio capture stopped"_s);
    }
    if (m_microphone) {
        m_microphone->stopCapture();
        m_microphone.reset();
        KLOG_INFO(Audio, u"🛑 Microphone input stopped"_s);
    }
}

void MeetingAudioInput::startMicrophone(BufferSink sink)
{
    KLOG_WARNING(Audio, u"⚠️ Using microphone input as fallback"_s);
    // A system source whose start threw is stopped and dropped before the microphone takes over.
    if (m_systemAudio) {
        m_systemAudio->stopCapture();
        m_systemAudio.reset();
    }
    if (m_devices.microphone)
        m_microphone = m_devices.microphone();
    // With no microphone factory, or a null source, nothing captures and nothing is reported.
    if (m_microphone)
        m_microphone->startCapture(std::move(sink));
}
