/*
 * Passes both questions on to the process-wide sound server client, which the factory loads on
 * first use.
 */
#include "Platform/Audio/AudioInputProbe.h"

#include "Platform/Audio/SoundServerClientFactory.h"

bool AudioInputProbe::hasInputSource(std::chrono::milliseconds timeout)
{
    return SoundServerClientFactory::shared()->hasInputSource(timeout);
}

bool AudioInputProbe::hasOutputMonitor(std::chrono::milliseconds timeout)
{
    return SoundServerClientFactory::shared()->hasOutputMonitor(timeout);
}
