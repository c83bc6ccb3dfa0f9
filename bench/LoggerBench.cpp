#include "Foundation/Logging/Logger.h"

#include <benchmark/benchmark.h>

namespace {

// Accepted messages go to a sink that keeps nothing, so only the logger's
// own work is measured.
void silenceOutput()
{
    Logger::shared().setLineSink([](const QString &line) { benchmark::DoNotOptimize(line.size()); });
}

void BM_LogAccepted(benchmark::State &state)
{
    silenceOutput();
    Logger::shared().setMinLogLevel(Logger::Level::Debug);
    int i = 0;
    for (auto _ : state)
        KLOG_DEBUG(Network, QStringLiteral("request %1 finished with status %2").arg(++i).arg(200));
}
BENCHMARK(BM_LogAccepted);

void BM_LogDroppedBelowLevel(benchmark::State &state)
{
    silenceOutput();
    Logger::shared().setMinLogLevel(Logger::Level::Error);
    int i = 0;
    for (auto _ : state)
        KLOG_DEBUG(Network, QStringLiteral("request %1 finished with status %2").arg(++i).arg(200));
}
BENCHMARK(BM_LogDroppedBelowLevel);

} // namespace


