#pragma once

#include <QString>

// What one capture stream records: which source, and in which format the
// sound server is asked to deliver it. The server converts, so the program
// never resamples or mixes down itself. Inline, as the sound server module
// uses it too.
struct AudioCaptureSettings
{
    // The default input device (the microphone).
    static inline const QString defaultInput = QStringLiteral("@DEFAULT_SOURCE@");
    // What the default output device plays (system audio).
    static inline const QString defaultOutputMonitor = QStringLiteral("@DEFAULT_MONITOR@");

    // A source name as the sound server knows it, or one of the two above.
    QString source = defaultInput;
    int sampleRate = 16000;
    int channelCount = 1;
    // Frames in each block handed to the caller.
    int framesPerBlock = 4096;
    // The stream's name in the desktop's sound settings.
    QString streamName = QStringLiteral("Audio input");

    // Samples are 32-bit floats, interleaved, at the rate and channel count above.
    int samplesPerBlock() const { return framesPerBlock * channelCount; }
    int bytesPerBlock() const { return samplesPerBlock() * int(sizeof(float)); }

    bool isValid() const
    {
        // The sound server's own limits: 32 channels, 1 Hz to 768 kHz.
        return !source.isEmpty() && sampleRate > 0 && sampleRate <= 768'000 && channelCount > 0 && channelCount <= 32
            && framesPerBlock > 0 && framesPerBlock <= 1 << 20;
    }
};
