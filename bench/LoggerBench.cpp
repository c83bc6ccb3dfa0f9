#include "Foundation/Logging/Logger.h"

#include <benchmark/benchmark.h>

// The logger's cost per line. Accepted lines also go to the real system log;
// where no log socket exists it was opened once at start and costs nothing
// more. A line below the minimum level is never formatted ("formatted" must
// read 0):
//   kestrin_bench --benchmark_filter='BM_Log'

namespace {

// Accepted messages go to a sink that keeps nothing, so only the logger's
// own work is measured.
void silenceOutput()
{
    Logger::shared().setLineSink([](const QString &line) { benchmark::DoNotOptimize(line.size()); });
}

QString message(int i, int &formatted)
{
    ++formatted;
    return QStringLiteral("request %1 finished with status %2").arg(i).arg(200);
}

void BM_LogAccepted(benchmark::State &state)
{
    silenceOutput();
    Logger::shared().setMinLogLevel(Logger::Level::Debug);
    int i = 0;
    int formatted = 0;
    for (auto _ : state)
        KLOG_DEBUG(Network, message(++i, formatted));
    state.counters["formatted"] = benchmark::Counter(formatted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LogAccepted);

void BM_LogDroppedBelowLevel(benchmark::State &state)
{
    silenceOutput();
    Logger::shared().setMinLogLevel(Logger::Level::Error);
    int i = 0;
    int formatted = 0;
    for (auto _ : state)
        KLOG_DEBUG(Network, message(++i, formatted));
    state.counters["formatted"] = benchmark::Counter(formatted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LogDroppedBelowLevel);

} // namespace
