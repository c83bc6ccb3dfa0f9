#include "BrowserExtension/ExtensionManager.h"
#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppStoreStyleTile.h"
#include "Features/Apps/Views/AppsGridView.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"
#include "UI/DesignSystem/ThemeManager.h"

#include "BenchTiming.h"
#include "WidgetBenchApplication.h"
#include "GuiStallProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The agent store screen with 400 apps against an empty one, offscreen and
// with the program's theme (its palette and style sheet) applied: the
// resident memory the apps add (rss_delta_kib, at most 3 MiB; no icons, so
// no icon cache; split into rss_anon_delta_kib, the program's own memory,
// and rss_file_delta_kib, library and font file pages touched for the first
// time; rss_delta_over_two_apps_kib: above a store of two apps, which has
// paid the collation's fixed cost), the tiles made for them (tiles), and the
// longest stall of the GUI thread while the grid scrolls from top to bottom a
// wheel step per turn of the event loop (worst_stall_ms: the lateness of a
// 10 ms timer).
// Run on its own, first in its process, so that no earlier bench's freed
// memory hides what the grid takes:
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_AppStoreMemoryAndScroll'

namespace {

constexpr int AppCount = 400;
constexpr int WheelStep = 120;

// Resident memory in KiB: all of it, and the part backed by files (library
// code and font files touched for the first time, shared and clean).
struct Resident
{
    qint64 total = 0;
    qint64 fileBacked = 0;
    qint64 anonymous() const { return total - fileBacked; }
};

Resident residentKib()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = statm.readAll().split(' ');
    const qint64 pageKib = ::sysconf(_SC_PAGESIZE) / 1024;
    if (fields.size() < 3)
        return {};
    return {fields.at(1).toLongLong() * pageKib, fields.at(2).toLongLong() * pageKib};
}

QList<AppItem> appList(int count)
{
    static const QStringList words{u"calendar"_s, u"mail"_s, u"drive"_s, u"notes"_s, u"tasks"_s,
                                   u"chat"_s,     u"docs"_s, u"sheets"_s, u"crm"_s,  u"tickets"_s};
    QList<AppItem> apps;
    apps.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = words.at(i % words.size()) + u' ' + QString::number(i);
        apps.append(AppItem(u"app-%1"_s.arg(i), name, name, i % 7 == 0, std::nullopt));
    }
    return apps;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}


} // namespace

static void BM_AppStoreMemoryAndScroll(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    // Styled as the program is: its style sheet changes what every widget costs.
    ThemeManager::applyApplicationPalette();
    BrowserServer bridge(BridgePairing::random());
    ExtensionManager extensions(bridge, QString(), QString());
    for (auto _ : state) {
        auto view = std::make_unique<AppsGridView>(nullptr, extensions);
        view->resize(1000, 700);
        view->show();
        view->model().updateAppModels({});
        settle();
        const Resident empty = residentKib();
        // Two apps are sorted too: the collation's fixed cost (its library
        // and data pages) is paid by then, whatever the number of apps.
        view->model().updateAppModels(appList(2));
        settle();
        const Resident two = residentKib();

        view->model().updateAppModels(appList(AppCount));
        view->layout()->activate();
        settle();
        view->grab();
        const Resident full = residentKib();
        if (view->shownAppIds().size() != AppCount) {
            state.SkipWithError("the grid does not list every app");
            return;
        }

        QScrollBar *bar = view->findChild<QScrollArea *>()->verticalScrollBar();
        bar->setValue(0);
        settle();
        int steps = 0;
        double worst = 0;
        {
            GuiStallProbe probe;
            QEventLoop loop;
            QTimer wheel;
            wheel.setInterval(0);
            QObject::connect(&wheel, &QTimer::timeout, [&] {
                if (bar->value() >= bar->maximum()) {
                    wheel.stop();
                    QTimer::singleShot(50, &loop, &QEventLoop::quit);
                    return;
                }
                bar->setValue(bar->value() + WheelStep);
                view->repaint();
                ++steps;
            });
            wheel.start();
            loop.exec();
            worst = probe.worstMs();
        }
        state.counters["rss_empty_kib"] = double(empty.total);
        state.counters["rss_400_kib"] = double(full.total);
        state.counters["rss_delta_kib"] = double(full.total - empty.total);
        // The two parts of the delta: memory of the program's own, and pages
        // of library and font files read for the first time.
        state.counters["rss_anon_delta_kib"] = double(full.anonymous() - empty.anonymous());
        state.counters["rss_file_delta_kib"] = double(full.fileBacked - empty.fileBacked);
        state.counters["rss_delta_over_two_apps_kib"] = double(full.total - two.total);
        state.counters["tiles"] = double(view->findChildren<AppStoreStyleTile *>().size());
        state.counters["worst_stall_ms"] = worst;
        state.counters["scroll_steps"] = steps;
    }
}
BENCHMARK(BM_AppStoreMemoryAndScroll)->Iterations(1)->Unit(benchmark::kMillisecond);
