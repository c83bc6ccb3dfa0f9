/*
 * Opens the default input through AudioCapture in the transcriber's format and forwards every
 * block to the caller's sink, after a throttled level line. The constructor fixes the clock and
 * the settings and routes the capture's started, failed and interrupted signals to log lines.
 * startCapture clears the throttle and starts the stream with a callback that logs and then
 * forwards. stopCapture only stops the stream.
 */
#include "Recording/MicrophoneAudioSource.h"

#include "Foundation/Logging/Logger.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Monotonic, so changing the wall clock cannot stall or rush the level lines; only differences
// between readings are used.
std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

AudioCaptureSettings MicrophoneAudioSource::settings()
{
    AudioCaptureSettings settings;
    settings.source = AudioCaptureSettings::defaultInput;
    settings.sampleRate = 16000;
    settings.channelCount = 1;
    settings.streamName = u"Meeting transcription"_s;
    return settings;
}

MicrophoneAudioSource::MicrophoneAudioSource(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&steadyNow))
    , m_capture(settings())
{
    const AudioCaptureSettings &format = m_capture.settings();
    // The settings are captured by copy, and these connections end with m_capture, their context
    // object.
    QObject::connect(&m_capture, &AudioCapture::started, &m_capture, [format] {
        // The server delivers the stream in the format asked of it.
        KLOG_INFO(Audio, u"📊 MIC FALLBACK: Input format - Sample rate: "_s + QString::number(format.sampleRate)
                             + u".0, Channels: "_s + QString::number(format.channelCount));
        KLOG_INFO(Audio, u"✅ Audio streaming started for microphone fallback"_s);
    });
    QObject::connect(&m_capture, &AudioCapture::failed, &m_capture, [](const AudioCaptureError &error) {
        KLOG_ERROR(Audio, u"❌ Failed to start microphone fallback: "_s + error.description());
    });
    QObject::connect(&m_capture, &AudioCapture::interrupted, &m_capture, [](const AudioCaptureError &error) {
        KLOG_ERROR(Audio, u"❌ Microphone fallback stopped: "_s + error.description());
    });
}

// Steps by channelCount, so only the first channel's sample of each frame counts. For example,
// mono samples -0.5 and 0.25 give (0.5 + 0.25) / 2 = 0.375.
double MicrophoneAudioSource::meanLevel(const AudioBlock &block)
{
    const qsizetype frames = block.frameCount();
    if (frames == 0)
        return 0;
    const float *samples = block.constData();
    double sum = 0;
    for (qsizetype frame = 0; frame < frames; ++frame)
        sum += std::fabs(samples[frame * block.channelCount()]);
    return sum / double(frames);
}

void MicrophoneAudioSource::logLevel(const AudioBlock &block)
{
    if (block.frameCount() == 0)
        return;
    const std::chrono::milliseconds now = m_clock();
    // Only a gap longer than the interval logs. After a line at 0 ms, a block at 3000 ms is
    // skipped and one at 3001 ms logs. Empty blocks neither log nor move the mark.
    if (m_lastLevelLog && now - *m_lastLevelLog <= levelLogInterval)
        return;
    m_lastLevelLog = now;
    KLOG_INFO(Audio, u"🔊 MIC LEVEL: "_s + QString::asprintf("%.6f", meanLevel(block)) + u" (should be > 0.001 for speech)"_s);
}

void MicrophoneAudioSource::startCapture(BufferSink sink)
{
    KLOG_INFO(Audio, u"🎙️ Using default input device"_s);
    // Each run logs its first buffer.
    m_lastLevelLog.reset();
    // The sink is moved into the callback. Each block is level-logged before the sink sees it.
    m_capture.start([this, sink = std::move(sink)](const AudioBlock &block) {
        logLevel(block);
        sink(block);
    });
}

void MicrophoneAudioSource::stopCapture()
{
    m_capture.stop();
}
