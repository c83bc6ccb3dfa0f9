#pragma once

class QProcess;

// A child started in a process group of its own, so that whatever it starts
// (a browser's helper processes) ends with it.
class ProcessGroup
{
public:
    // Call before starting `process`.
    static void giveOwnGroup(QProcess &process);
    // Asks the whole group to end, then ends it.
    static void end(QProcess &process);
};
