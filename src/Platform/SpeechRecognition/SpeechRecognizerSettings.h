#pragma once

#include "Platform/Audio/AudioCaptureSettings.h"
#include "Platform/SpeechRecognition/SpeechDecoder.h"

#include <QString>

// What a microphone recognizer runs: the module that holds the decoder, the
// model it loads and the stream it hears.
struct SpeechRecognizerSettings
{
    QString modulePath;
    SpeechDecoderSettings decoder;
    AudioCaptureSettings capture;
};
