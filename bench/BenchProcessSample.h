#pragma once

#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

#include <optional>

// Another process's CPU time and resident memory, as the benches that run
// the real program read them from /proc.
namespace BenchProcessSample {

struct Sample
{
    double cpuSeconds = 0; // user and system time
    qint64 residentKib = 0;
};

// Process `pid` now; nothing once it is gone.
inline std::optional<Sample> of(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name may hold spaces and parentheses: the fields start after its last ')'.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const QList<QByteArray> pages = statm.readAll().split(' ');
    // utime and stime are the 14th and 15th fields, 12th and 13th after the name.
    if (fields.size() < 13 || pages.size() < 2)
        return std::nullopt;
    Sample sample;
    sample.cpuSeconds = double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    sample.residentKib = pages.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024;
    return sample;
}

} // namespace BenchProcessSample
