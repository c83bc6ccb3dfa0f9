#include "Platform/Audio/SystemAudioCapture.h"

#include "Foundation/Logging/Logger.h"

SystemAudioCapture::~SystemAudioCapture()
{
    stopCapture();
}

void SystemAudioCapture::startCapture(BufferHandler)
{
    if (m_capturing)
        return;
    throw SystemAudioCaptureError(SystemAudioCaptureError::Code::deviceUnavailable);
}

void SystemAudioCapture::stopCapture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    KLOG_INFO(Audio, QStringLiteral("🛑 System audio capture stopped"));
}
