/*
 * Gives a child its own session, then ends its whole group by signal, waiting up to five seconds
 * after each signal.
 */
#include "ProcessGroup.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

void ProcessGroup::giveOwnGroup(QProcess &process)
{
    process.setChildProcessModifier([] { ::setsid(); });
}

void ProcessGroup::end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // After setsid the group id equals the child's pid, so kill with its negative reaches the
    // whole group.
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGTERM);
    if (!process.waitForFinished(5'000)) {
        ::kill(-group, SIGKILL);
        process.waitForFinished(5'000);
    }
}
