// The module's one entry: the program loads it only to read a HEIF picture,
// so libheif is mapped only from then on.
#include "Platform/ImageDecoding/Heif/LibheifImageDecoder.h"

extern "C" __attribute__((visibility("default"))) HeifImageDecoder *kestrinMakeHeifImageDecoder()
{
    return new LibheifImageDecoder();
}
