// The module's one entry: the program loads it only to show a JPEG, so
// libjpeg is mapped only from then on.
#include "Platform/ImageDecoding/Jpeg/LibjpegScaledDecoder.h"

extern "C" __attribute__((visibility("default"))) ScaledImageDecoder *kestrinMakeScaledImageDecoder()
{
    return new LibjpegScaledDecoder();
}
