#include "AccountServiceFixture.h"

#include "API/Database/SupabaseService.h"
#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Views/ManageMemoryView.h"
#include "Foundation/Logging/Logger.h"
#include "BenchTiming.h"
#include "WidgetBenchApplication.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// The memory panel builds only the rows it shows, so opening it with 1,000
// memories costs little more than with 100, and an edit or a deletion
// touches its own row alone:
//   kestrin_bench --benchmark_filter='BM_MemoryPanel'
// open_ratio (1,000 against 100) should stay at or below 10; edit_ratio and
// delete_ratio near 1.

namespace {

using namespace BenchTiming;
using Reply = FakeBackend::Reply;

constexpr int SmallList = 100;
constexpr int LargeList = 1'000;

QByteArray memoriesReply(int count)
{
    QByteArray entries;
    for (int i = 0; i < count; ++i) {
        if (i)
            entries += ',';
        entries += QStringLiteral(R"({"memory_id":"m%1","content":"Prefers short answers in the morning, note %1"})")
                       .arg(i)
                       .toUtf8();
    }
    return R"({"success":true,"memories":[)" + entries + "]}";
}

// Lets the layout and the posted events run, as the first frame would.
void settle(QWidget &view)
{
    view.layout()->activate();
    QCoreApplication::sendPostedEvents();
    view.layout()->activate();
}

// Runs the event loop until `done` or five seconds have passed.
template<typename Done>
bool waitFor(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// One list size under test: an editor holding that many memories and the times measured for it.
struct MemoryList
{
    MemoryList(SupabaseService &service, FakeBackend &backend, int size)
        : size(size)
        , editor(std::make_unique<MemoryListEditor>(service, MemoryListEditor::Place::settingsPanel))
    {
        backend.on("GET", u"/users/memories"_s, Reply::json(200, memoriesReply(size)));
        editor->loadMemories();
        loaded = waitFor([this] { return !editor->isLoading(); }) && editor->memories().size() == size;
    }

    const int size;
    std::unique_ptr<MemoryListEditor> editor;
    bool loaded = false;
    std::vector<double> opens;
    std::vector<double> edits;
    std::vector<double> deletions;
};

void BM_MemoryPanel(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    static AccountServiceFixture fixture;
    static bool started = fixture.start();
    if (!started) {
        state.SkipWithError("the fake backend or the sign-in did not start");
        return;
    }
    Logger::shared().setMinLogLevel(Logger::Level::Critical);
    FakeBackend &backend = fixture.backend();
    MemoryList small(fixture.service(), backend, SmallList);
    MemoryList large(fixture.service(), backend, LargeList);
    if (!small.loaded || !large.loaded) {
        state.SkipWithError("the memories did not load");
        return;
    }
    // The panel's own fetch on opening answers only after the timed steps,
    // and before another run of the benchmark loads its lists.
    Reply late = Reply::json(200, memoriesReply(0));
    late.held = true;
    backend.on("GET", u"/users/memories"_s, late);
    const auto answerLateFetches = qScopeGuard([&backend] {
        backend.releaseHeldReplies();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    });

    int round = 0;
    for (auto _ : state) {
        for (MemoryList *list : {&small, &large}) {
            MemoryListEditor &editor = *list->editor;
            for (int i = 0; i < 2; ++i)
                backend.on(i ? "DELETE" : "PATCH", u"/users/memories/"_s + editor.memories().at(i).id(),
                           Reply::json(200, "{}"));

            Clock::time_point start = Clock::now();
            ManageMemoryView view(editor, [] {});
            view.resize(600, 500);
            view.show();
            settle(view);
            list->opens.push_back(microsecondsSince(start));

            const MemoryItem edited = editor.memories().at(0);
            start = Clock::now();
            editor.editButtonPressed(edited);
            editor.setEditingText(u"Prefers short answers, round %1"_s.arg(round));
            editor.saveEditedMemory(edited);
            settle(view);
            list->edits.push_back(microsecondsSince(start));

            const MemoryItem removed = editor.memories().at(1);
            start = Clock::now();
            editor.deleteMemory(removed);
            settle(view);
            list->deletions.push_back(microsecondsSince(start));
            if (view.builtRowCount() >= editor.memories().size()) {
                state.SkipWithError("the panel built every row");
                return;
            }
        }
        // The edit and the deletion go out before the next round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.SetIterationTime(large.opens.back() / 1e6);
        ++round;
    }

    state.counters["open_100_us"] = median(small.opens);
    state.counters["open_1000_us"] = median(large.opens);
    state.counters["open_ratio"] = median(large.opens) / median(small.opens);
    state.counters["edit_100_us"] = median(small.edits);
    state.counters["edit_1000_us"] = median(large.edits);
    state.counters["edit_ratio"] = median(large.edits) / median(small.edits);
    state.counters["delete_100_us"] = median(small.deletions);
    state.counters["delete_1000_us"] = median(large.deletions);
    state.counters["delete_ratio"] = median(large.deletions) / median(small.deletions);
}
BENCHMARK(BM_MemoryPanel)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(21);

} // namespace
