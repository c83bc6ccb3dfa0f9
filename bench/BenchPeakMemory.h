#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The process's own resident memory, read from /proc/self/status, and the
// peak of it set back to the present, for benches that measure what one
// operation raises the peak by.
namespace BenchPeakMemory {

// A "VmRSS:"-like field of /proc/self/status in KiB; 0 when unreadable.
inline double statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

// Sets the peak resident size (VmHWM) back to the present one.
inline bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace BenchPeakMemory
