#include "AppState/AppState.h"
#include "AppState/ChatTranscript.h"
#include "Features/Chat/Views/ChatTimelineView.h"
#include "Features/Chat/Views/ChatView.h"
#include "KestrinShared/Models/User.h"

#include "ChatHistoryFixture.h"
#include "FakeBackend.h"
#include "GuiStallProbe.h"
#include "WidgetBenchApplication.h"

#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// The longest stall of the GUI thread (worst lateness of a 10 ms timer) with
// the real chat screen in an offscreen window of a normal size: opening
// chats of 200, 2,000 and 20,000 stored events through the history route of
// a local fake backend, and then reading back through the longest one
// (scrolling to the top of what is built, again and again, until
// `ScrollPages` more pages of the timeline have been planned and built).
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_ChatTimelineStall'
// Read stall_open_<events>_ms and stall_scroll_20000_ms: none should pass 100.

namespace {

constexpr int ScrollPages = 6;
const QSize WindowSize(900, 700);

struct Backend
{
    Backend()
    {
        backend.start();
        qputenv("BACKEND_BASE_URL", backend.baseUrl().toUtf8());
        backend.on("GET", u"/apps"_s, FakeBackend::Reply::json(200, R"({"apps":[]})"));
        backend.on("GET", u"/chat/"_s + ChatHistoryFixture::chatId + u"/members"_s,
                   FakeBackend::Reply::json(200, R"({"members":[]})"));
    }
    void serveHistory(int events)
    {
        backend.on("GET", u"/chat/"_s + ChatHistoryFixture::chatId + u"/messages"_s,
                   FakeBackend::Reply::json(200, ChatHistoryFixture::historyReply(events)));
    }
    FakeBackend backend;
};

std::unique_ptr<AppState> signedInStore()
{
    auto store = std::make_unique<AppState>();
    store->setCurrentUser(User(std::nullopt, ChatHistoryFixture::userId, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt));
    return store;
}

// A chat screen with no chat yet, shown and idle.
struct Screen
{
    Screen()
        : store(signedInStore())
        , view(std::make_unique<ChatView>(*store, std::nullopt, true, std::nullopt))
    {
        view->resize(WindowSize);
        view->show();
        GuiStallProbe::run([this] { return view->isSettled(); });
    }
    ~Screen()
    {
        view.reset();
        store.reset();
    }

    bool opened() const
    {
        return !store->isChatLoading() && store->chatMessages() && store->chatMessages()->size() > 0
            && view->isSettled() && !view->timeline()->entryWidgets().isEmpty();
    }

    // Selecting the chat fetches, decodes and shows it.
    double open()
    {
        store->setSelectedChatId(ChatHistoryFixture::chatId);
        return GuiStallProbe::run([this] { return opened(); });
    }

    std::unique_ptr<AppState> store;
    std::unique_ptr<ChatView> view;
};

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

void BM_ChatTimelineStall(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    Backend backend;
    std::vector<double> open200, open2000, open20000, scroll;
    for (auto _ : state) {
        for (const int events : {200, 2'000, 20'000}) {
            backend.serveHistory(events);
            Screen screen;
            const double stall = screen.open();
            if (stall < 0) {
                state.SkipWithError("the chat did not open");
                return;
            }
            (events == 200 ? open200 : events == 2'000 ? open2000 : open20000).push_back(stall);
            if (events != 20'000)
                continue;

            // Reading back: each jump to the top of what is built brings the
            // entries above, until the wanted number of pages is built.
            ChatTimelineView *timeline = screen.view->timeline();
            QScrollBar *bar = screen.view->scrollArea()->verticalScrollBar();
            double worst = 0;
            for (int page = 0; page < ScrollPages; ++page) {
                const qsizetype planned = timeline->plannedEntryCount();
                while (timeline->plannedEntryCount() == planned
                       || timeline->entryWidgets().size() < timeline->plannedEntryCount()) {
                    if (!timeline->canBuildEarlier())
                        break;
                    bar->setValue(0);
                    worst = std::max(worst, GuiStallProbe::run([&] { return screen.view->isSettled(); }));
                }
            }
            scroll.push_back(worst);
        }
    }
    state.counters["stall_open_200_ms"] = median(open200);
    state.counters["stall_open_2000_ms"] = median(open2000);
    state.counters["stall_open_20000_ms"] = median(open20000);
    state.counters["stall_scroll_20000_ms"] = median(scroll);
    state.counters["worst_open_20000_ms"] = *std::max_element(open20000.begin(), open20000.end());
    state.counters["worst_scroll_20000_ms"] = *std::max_element(scroll.begin(), scroll.end());
}
BENCHMARK(BM_ChatTimelineStall)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
