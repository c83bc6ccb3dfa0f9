#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <ctime>

// What the CPU-share benches share: the process's CPU clock, how long to
// run, and an event loop left to itself for a while.
namespace BenchCpuShare {

inline double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Seconds from the environment variable `name`, else ten.
inline int runSeconds(const char *name)
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(name, &ok);
    return ok && seconds > 0 ? seconds : 10;
}

inline void waitMs(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace BenchCpuShare
