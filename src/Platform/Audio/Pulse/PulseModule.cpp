// The module's one entry: the program loads it only to record or to ask for
// an input, so libpulse is mapped only from then on.
#include "Platform/Audio/Pulse/PulseSoundServerClient.h"
#include "Platform/Audio/SoundServerClientModule.h"

extern "C" __attribute__((visibility("default"))) SoundServerClient *kestrinMakeSoundServerClient()
{
    return new PulseSoundServerClient();
}
