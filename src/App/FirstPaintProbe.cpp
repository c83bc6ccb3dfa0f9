#include "App/FirstPaintProbe.h"

#include "App/FirstPaintSignal.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// VmRSS from /proc, in KiB; -1 where the system has no such file.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

FirstPaintProbe::FirstPaintProbe(QObject *parent)
    : QObject(parent)
{
}

void FirstPaintProbe::installIfRequested()
{
    const bool requested =
        qEnvironmentVariableIntValue(environmentSwitch) == 1 || qEnvironmentVariableIntValue(pauseSwitch) == 1;
    if (!requested || !QCoreApplication::instance())
        return;
    // The shared signal catches the main window whoever builds it.
    auto *probe = new FirstPaintProbe(QCoreApplication::instance());
    connect(&FirstPaintSignal::ofMainWindow(), &FirstPaintSignal::painted, probe, &FirstPaintProbe::report,
            Qt::SingleShotConnection);
}

void FirstPaintProbe::report()
{
    std::printf("%s rss_kib=%ld\n", marker, residentKiB());
    std::fflush(stdout);
    if (qEnvironmentVariableIntValue(pauseSwitch) == 1) {
        // Blocks the whole program on purpose: nothing may change until the
        // watcher has looked.
        char answer[16];
        if (!std::fgets(answer, sizeof answer, stdin))
            answer[0] = 0;
    }
    if (qEnvironmentVariableIntValue(environmentSwitch) == 1)
        QCoreApplication::quit();
}
