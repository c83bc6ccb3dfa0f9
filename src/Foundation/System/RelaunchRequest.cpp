/*
 * Keeps a process-wide atomic flag that any thread may set and read later. It also starts a
 * detached copy of this program with the same executable path and arguments.
 */
#include "Foundation/System/RelaunchRequest.h"

#include "Foundation/Logging/Logger.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <atomic>

namespace {

std::atomic_bool requested = false;

} // namespace

void RelaunchRequest::request()
{
    requested = true;
}

bool RelaunchRequest::isRequested()
{
    return requested;
}

bool RelaunchRequest::relaunchNow()
{
    const QString program = QCoreApplication::applicationFilePath();
    // mid(1) drops the program name, which arguments() lists first.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool started = QProcess::startDetached(program, arguments);
    if (started)
        KLOG_INFO(System, QStringLiteral("Relaunching Kestrin"));
    else
        KLOG_ERROR(System, QStringLiteral("Failed to relaunch Kestrin"));
    return started;
}
