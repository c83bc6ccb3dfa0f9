#pragma once

#include <chrono>

// Asks the sound server whether it has an input to record from (a source
// that is not the monitor of an output), or an output's monitor. Opens no
// stream, so no microphone is switched on to answer.
class AudioInputProbe
{
public:
    AudioInputProbe() = delete;

    // Blocks for one round trip to the server, `timeout` at most: call it
    // off the GUI thread (the first call also loads the sound server client).
    // No server, or no answer in time, counts as no input.
    static bool hasInputSource(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Whether what the computer plays can be recorded: an output's monitor.
    // Asked and answered like the input.
    static bool hasOutputMonitor(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
};
