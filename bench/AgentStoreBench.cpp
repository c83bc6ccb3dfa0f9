#include "BrowserExtension/ExtensionManager.h"
#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppsGridView.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"

#include "BenchTiming.h"
#include "WidgetBenchApplication.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// The agent store keeps its tiles across refreshes and searches (and makes
// them only for the rows in view):
//   kestrin_bench --benchmark_filter='BM_AgentStore'
// (run on their own: the grid needs a QApplication, which these make when no
// other bench has made a plain QCoreApplication first).
// refresh_ratio (a periodic refresh in which one of 400 apps changed, against
// building the grid of 400) should stay at or below 0.1; filter_ratio
// (searching 2,000 apps against 200) at or below 12.

namespace {

using namespace BenchTiming;

const QStringList words{u"calendar"_s, u"mail"_s, u"drive"_s, u"notes"_s, u"tasks"_s, u"chat"_s, u"docs"_s,
                        u"sheets"_s, u"crm"_s, u"tickets"_s};

QList<AppItem> appList(int count, int connectedIndex = -1)
{
    QList<AppItem> apps;
    apps.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = words.at(i % words.size()) + u' ' + QString::number(i);
        apps.append(AppItem(u"app-%1"_s.arg(i), name, name, i == connectedIndex, std::nullopt));
    }
    return apps;
}

struct Store
{
    Store()
        : bridge(BridgePairing::random())
        , extensions(bridge, QString(), QString())
    {
    }
    BrowserServer bridge;
    ExtensionManager extensions;
};

Store &store()
{
    static Store instance;
    return instance;
}

void settle(QWidget &view)
{
    view.layout()->activate();
    QCoreApplication::processEvents();
}

} // namespace

static void BM_AgentStoreRefresh(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    constexpr int appCount = 400;
    const QList<AppItem> initial = appList(appCount);
    const QList<AppItem> oneChanged = appList(appCount, 137);
    std::vector<double> builds;
    std::vector<double> refreshes;
    for (auto _ : state) {
        auto start = Clock::now();
        auto view = std::make_unique<AppsGridView>(nullptr, store().extensions);
        view->resize(1000, 700);
        view->show();
        view->model().updateAppModels(initial);
        settle(*view);
        builds.push_back(microsecondsSince(start));
        if (view->shownAppIds().size() != appCount) {
            state.SkipWithError("the grid does not show every app");
            return;
        }

        start = Clock::now();
        view->model().updateAppModels(oneChanged);
        settle(*view);
        refreshes.push_back(microsecondsSince(start));
        state.SetIterationTime(refreshes.back() / 1e6);
    }
    const double buildMedian = median(builds);
    const double refreshMedian = median(refreshes);
    state.counters["build_400_us"] = buildMedian;
    state.counters["refresh_400_us"] = refreshMedian;
    state.counters["refresh_ratio"] = refreshMedian / buildMedian;
}
BENCHMARK(BM_AgentStoreRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

static void BM_AgentStoreFilter(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    struct Grid
    {
        explicit Grid(int count)
            : view(nullptr, store().extensions)
        {
            view.resize(1000, 700);
            view.show();
            view.model().updateAppModels(appList(count));
            settle(view);
        }
        AppsGridView view;
        std::vector<double> samples;
    };
    Grid small(200);
    Grid large(2'000);
    // One search that narrows the grid to a tenth, then back to everything.
    const auto search = [](Grid &grid) {
        const auto start = Clock::now();
        grid.view.searchField()->setText(u"calendar"_s);
        settle(grid.view);
        grid.view.searchField()->clear();
        settle(grid.view);
        grid.samples.push_back(microsecondsSince(start));
    };
    for (auto _ : state) {
        search(small);
        search(large);
        state.SetIterationTime(large.samples.back() / 1e6);
    }
    const double smallMedian = median(small.samples);
    const double largeMedian = median(large.samples);
    state.counters["filter_200_us"] = smallMedian;
    state.counters["filter_2000_us"] = largeMedian;
    state.counters["filter_ratio"] = largeMedian / smallMedian;
}
BENCHMARK(BM_AgentStoreFilter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
