// The module's one entry: the program loads it only to record the screen,
// so the encoding libraries are mapped only from then on.
#include "Platform/VideoEncoding/Ffmpeg/FfmpegVideoChunkWriter.h"

extern "C" __attribute__((visibility("default"))) VideoChunkWriter *kestrinMakeVideoChunkWriter()
{
    return new FfmpegVideoChunkWriter();
}
