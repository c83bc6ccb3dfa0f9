// CPU cost of the "cooking" indicator: the share of one core the process
// uses while the indicator animates in a chat-sized window, beside the same
// window with the indicator hidden, measured alternately in one run.
// KESTRIN_BENCH_COOKING_SECONDS sets the length of each window (10 s).
#include "AppState/AppState.h"
#include "Features/Chat/Views/LoadingSpinner.h"

#include "BenchCpuShare.h"
#include "WidgetBenchApplication.h"

#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Percent of one core used over `seconds` of an idle event loop.
double coreSharePercent(int seconds)
{
    const double cpuBefore = BenchCpuShare::processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    BenchCpuShare::waitMs(seconds * 1000);
    const double cpu = BenchCpuShare::processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    return 100.0 * cpu / wall;
}

void BM_CookingIndicatorCpuShare(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    AppState store;
    QWidget window;
    window.resize(900, 700);
    auto *column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto *indicator = new LoadingSpinner(store, &window);
    column->addWidget(indicator, 0, Qt::AlignLeft);
    store.beginOptimisticProcessing();
    window.show();
    BenchCpuShare::waitMs(300);

    for (auto _ : state) {
        const int seconds = BenchCpuShare::runSeconds("KESTRIN_BENCH_COOKING_SECONDS");
        indicator->hide();
        BenchCpuShare::waitMs(200);
        const double hidden = coreSharePercent(seconds);
        indicator->show();
        BenchCpuShare::waitMs(200);
        const double shown = coreSharePercent(seconds);
        state.SetIterationTime(2.0 * seconds);
        state.counters["cpu_share_percent"] = shown;
        state.counters["hidden_share_percent"] = hidden;
        state.counters["indicator_share_percent"] = shown - hidden;
        state.counters["limit_percent"] = 1.0;
    }
}

} // namespace

BENCHMARK(BM_CookingIndicatorCpuShare)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
