#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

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

// Measures the rise of the peak memory that `measure` (a file path in, a
// rise in MiB or nothing out) brings for a small and a large file: once each
// to warm up, then once each per iteration. Sets the mean rises under
// `smallCounter` and `largeCounter` and their ratio under "ratio"; false,
// with the bench skipped, when a measure gave nothing.
template<typename Measure>
bool measureRises(benchmark::State &state, Measure &&measure, const QString &small, const QString &large,
                  const std::string &smallCounter, const std::string &largeCounter)
{
    if (!measure(small) || !measure(large)) {
        state.SkipWithError("the upload did not go through");
        return false;
    }
    double smallRise = 0;
    double largeRise = 0;
    int rounds = 0;
    for (auto _ : state) {
        const std::optional<double> smallOne = measure(small);
        const std::optional<double> largeOne = measure(large);
        if (!smallOne || !largeOne) {
            state.SkipWithError("the upload did not go through");
            return false;
        }
        smallRise += *smallOne;
        largeRise += *largeOne;
        ++rounds;
    }
    state.counters[smallCounter] = smallRise / rounds;
    state.counters[largeCounter] = largeRise / rounds;
    state.counters["ratio"] = smallRise > 0 ? largeRise / smallRise : 0;
    return true;
}

} // namespace BenchPeakMemory
