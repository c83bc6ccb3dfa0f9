// The module's one entry: the program loads it only when speech is tracked,
// so PocketSphinx is mapped only from then on.
#include "Platform/SpeechRecognition/PocketSphinx/PocketSphinxDecoder.h"

extern "C" __attribute__((visibility("default"))) SpeechDecoder *kestrinMakeSpeechDecoder(
    const SpeechDecoderSettings &settings, QString &error)
{
    return PocketSphinxDecoder::create(settings, error);
}
