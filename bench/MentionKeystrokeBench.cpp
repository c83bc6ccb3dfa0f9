#include "AppState/AppState.h"
#include "Features/Chat/Views/AppMentionSuggestionView.h"
#include "Features/Chat/Views/ChatView.h"
#include "KestrinShared/Models/User.h"
#include "Utilities/Extensions/AppMentionParser.h"

#include "BenchTiming.h"
#include "WidgetBenchApplication.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// One keystroke in the composer while the mention list is open: the parser,
// the person rows, filterApps and the list's rebuild, as the chat screen
// runs them. The large case (1,000 apps, 200 members) must cost at most ten
// times the small one (100 apps, 20 members) and stay under 16 ms:
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_MentionKeystroke'
// Both sizes are measured alternately in one run; the counters give the
// medians in microseconds and their ratio.

namespace {

using namespace BenchTiming;

constexpr int SmallApps = 100;
constexpr int SmallMembers = 20;
constexpr int LargeApps = 1'000;
constexpr int LargeMembers = 200;

const QString myId = u"user-0"_s;

// Names from syllables, so a one-letter query matches a share of them as it
// would in a real app list (here about one in five).
QString syllableName(int i)
{
    static const QStringList syllables{u"ka"_s, u"lo"_s, u"mi"_s, u"ne"_s, u"ru"_s, u"so"_s, u"ta"_s, u"vi"_s,
                                       u"be"_s, u"do"_s, u"fu"_s, u"go"_s, u"hi"_s, u"pe"_s, u"zu"_s, u"ya"_s};
    QString name;
    int n = i + 17;
    for (int part = 0; part < 3; ++part) {
        name += syllables.at(n % syllables.size());
        n = n / syllables.size() + part * 7 + 3;
    }
    return name + QString::number(i);
}

QList<AppItem> apps(int count)
{
    QList<AppItem> list;
    for (int i = 0; i < count; ++i) {
        const QString name = syllableName(i);
        list.append(AppItem(u"app-%1"_s.arg(i), name, name.at(0).toUpper() + name.mid(1), i % 3 != 0, std::nullopt));
    }
    return list;
}

QList<ChatMembersResponse::MemberData> members(int count)
{
    QList<ChatMembersResponse::MemberData> list;
    for (int i = 0; i < count; ++i) {
        const QString name = syllableName(i * 31 + 5);
        list.append({i == 0 ? myId : u"user-%1"_s.arg(i), u"member"_s, u"2026-01-01T00:00:00Z"_s,
                     name.at(0).toUpper() + name.mid(1), name + u"@example.com"_s, std::nullopt, std::nullopt});
    }
    return list;
}

// One size under test: its apps, its members and an open list.
struct Case
{
    Case(AppState &store, int appCount, int memberCount)
        : apps(::apps(appCount))
        , members(::members(memberCount))
        , view(store, {}, [](const AppSuggestion &) {}, [] {})
    {
        view.resize(280, 280);
        view.show();
    }

    // The keystroke that makes "@g" into "@go" after "@g" was shown, and back.
    double keystroke(bool longer)
    {
        const QString text = longer ? u"ask @go"_s : u"ask @g"_s;
        const auto start = Clock::now();
        const AppMentionParser::SuggestionQuery mention = AppMentionParser::shouldShowSuggestions(text, int(text.size()));
        QList<AppSuggestion> suggestions = ChatView::mentionSuggestions(mention.query, members, myId, apps);
        rows = suggestions.size();
        view.setSuggestions(std::move(suggestions));
        const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        // Rows are deleted later; the deleting is part of the keystroke's cost
        // to the event loop, though not of its latency.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return elapsed;
    }

    const QList<AppItem> apps;
    const QList<ChatMembersResponse::MemberData> members;
    AppMentionSuggestionView view;
    qsizetype rows = 0;
};

void BM_MentionKeystroke(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    AppState store;
    store.setCurrentUser(User(std::nullopt, myId, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    Case small(store, SmallApps, SmallMembers);
    Case large(store, LargeApps, LargeMembers);
    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        smallTimes.push_back(small.keystroke(longer));
        largeTimes.push_back(large.keystroke(longer));
    }
    const double smallMedian = median(smallTimes);
    const double largeMedian = median(largeTimes);
    state.counters["small_us"] = smallMedian;
    state.counters["large_us"] = largeMedian;
    state.counters["ratio"] = smallMedian > 0 ? largeMedian / smallMedian : 0;
    state.counters["large_rows"] = double(large.rows);
    state.counters["small_rows"] = double(small.rows);
    state.counters["large_worst_us"] = *std::max_element(largeTimes.begin(), largeTimes.end());
}

} // namespace

BENCHMARK(BM_MentionKeystroke)->Iterations(200)->Unit(benchmark::kMillisecond);
