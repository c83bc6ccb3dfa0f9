#pragma once

#include <QAudioFormat>
#include <QString>

// What one capture stream records: which source, and in which format the
// sound server is asked to deliver it. The server converts, so the program
// never resamples or mixes down itself.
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

    // 32-bit float samples, interleaved, at the rate and channel count above.
    QAudioFormat audioFormat() const;
    int bytesPerBlock() const;
    bool isValid() const;
};
