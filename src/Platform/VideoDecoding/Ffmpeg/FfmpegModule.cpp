// The module's one entry: the program loads it only to play a video, so the
// system's decoding libraries are mapped only while one plays.
#include "Platform/VideoDecoding/Ffmpeg/FfmpegVideoDecoder.h"
#include "Platform/VideoDecoding/VideoDecoderModule.h"

extern "C" __attribute__((visibility("default"))) VideoDecoder *kestrinMakeVideoDecoder()
{
    return new FfmpegVideoDecoder();
}
