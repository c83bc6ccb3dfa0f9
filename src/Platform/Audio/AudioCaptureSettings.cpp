/*
 * Turns the settings into a Qt audio format of float samples with the standard channel layout for
 * the channel count, and sizes and checks blocks.
 */
#include "Platform/Audio/AudioCaptureSettings.h"

QAudioFormat AudioCaptureSettings::audioFormat() const
{
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setChannelConfig(QAudioFormat::defaultChannelConfigForChannelCount(channelCount));
    return format;
}

int AudioCaptureSettings::bytesPerBlock() const
{
    // For example, 4096 frames × 1 channel × 4 bytes gives 16384 bytes.
    return framesPerBlock * channelCount * int(sizeof(float));
}

bool AudioCaptureSettings::isValid() const
{
    // The sound server's own limits: 32 channels, 1 Hz to 768 kHz.
    return !source.isEmpty() && sampleRate > 0 && sampleRate <= 768'000 && channelCount > 0 && channelCount <= 32
        && framesPerBlock > 0 && framesPerBlock <= 1 << 20;
}
