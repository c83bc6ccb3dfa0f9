#pragma once

// Whether the program should start itself again once it has ended. A
// service sets it and quits; main() honours it after the event loop
// returned and the single-instance socket is released, so the new program
// finds none of ours still listening.
class RelaunchRequest
{
public:
    RelaunchRequest() = delete;

    static void request();
    static bool isRequested();
    // Starts this program again with its own path and arguments, without a
    // shell; false when it could not be started.
    static bool relaunchNow();
};
