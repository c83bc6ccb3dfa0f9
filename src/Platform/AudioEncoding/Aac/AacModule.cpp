// The module's one entry: the program loads it only to record a meeting, so
// the system's encoding libraries are mapped only from then on.
#include "Platform/AudioEncoding/Aac/AacAudioFileWriter.h"
#include "Platform/AudioEncoding/AudioFileWriterModule.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" __attribute__((visibility("default"))) AudioFileWriter *kestrinMakeAudioFileWriter()
{
    // libav's notes (a corrupt last packet of a crashed recording, muxer
    // hints) would go to standard error; our own errors say what matters.
    av_log_set_level(AV_LOG_ERROR);
    return new AacAudioFileWriter();
}
