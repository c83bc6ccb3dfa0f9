#include "API/Backend/SSE/ChatSSEEvent.h"
#include "AppState/AppState.h"
#include "AppState/ChatTranscript.h"
#include "Features/Chat/ChatHistoryLoader.h"
#include "Features/Chat/ConversationTimeline.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/ChatMessage.h"
#include "BenchTiming.h"
#include "ChatHistoryFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// Opening a chat must cost in proportion to its history, and a live message
// arriving afterwards must cost the same in a long chat as in a short one.
// Both sizes are measured alternately in one run, so the ratios compare like
// with like:
//   kestrin_bench --benchmark_filter='BM_OpenChat'
// build_ratio should stay at or below 10 (ten times the history), live_ratio
// near 1.

namespace {

constexpr int SmallChat = 200;
constexpr int LargeChat = 2'000;
// Live messages per timed batch; the chat goes back to its opening size
// between batches so that it never drifts far from the size under test.
constexpr int LiveBatch = 100;

using ChatHistoryFixture::chatId;
using ChatHistoryFixture::historyEntry;
using ChatHistoryFixture::userId;
using ChatHistoryFixture::uuidFor;

using namespace BenchTiming;

// QCoreApplication is made here only when no other bench has made one.
class ApplicationScope
{
public:
    ApplicationScope()
    {
        if (!QCoreApplication::instance())
            m_app.emplace(m_argc, m_argv);
        Logger::shared().setMinLogLevel(Logger::Level::Critical);
    }

private:
    int m_argc = 1;
    char m_name[14] = "kestrin_bench";
    char *m_argv[2] = {m_name, nullptr};
    std::optional<QCoreApplication> m_app;
};

QList<ChatMessage> storedHistory(int events)
{
    QList<ChatMessage> list;
    list.reserve(events);
    for (int i = 0; i < events; ++i)
        list.append(ChatMessage::fromJson(historyEntry(i)));
    return list;
}

// The message the user has just sent, not yet in the stored history.
ChatBubbleDataPtr optimisticRow()
{
    return std::make_shared<ChatBubbleData>(u"temp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                            u"And what about the hiring plan?"_s, true,
                                            QDateTime::currentDateTimeUtc(), false, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, userId, std::nullopt);
}

std::unique_ptr<AppState> signedInStore()
{
    auto store = std::make_unique<AppState>();
    store->setCurrentUser(User(std::nullopt, userId, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    return store;
}

// Leaves the store as before the chat was opened, holding only the
// optimistic row; tearing down the previous chat is not part of opening.
void prepareForOpening(AppState &store)
{
    store.resetChatCaches();
    store.setMessages({optimisticRow()}, chatId);
}

// What the chat screen does on opening a chat, up to the laid-out timeline:
// the chat becomes active, the history reply is converted and stored
// next to the optimistic rows.
QList<GroupedEventItem> openChat(AppState &store, const QList<ChatMessage> &events)
{
    store.setActiveChat(chatId);
    const std::optional<User> &user = store.currentUser();
    const ChatHistoryLoader::Conversion conversion =
        ChatHistoryLoader::convert(events, user ? user->userId() : std::nullopt, store.expandedToolThinking());
    store.replaceEventItems(conversion.toolSteps, chatId);
    store.replaceMessages(ChatHistoryLoader::mergeWithOptimistic(store.cachedMessages(chatId), conversion.rows),
                          chatId);
    return ConversationTimeline::build(store);
}

// Opened with every message row, the optimistic row and every tool step.
bool openedWhole(const AppState &store, const QList<GroupedEventItem> &timeline, int events)
{
    qsizetype messages = 0;
    for (int i = 0; i < events; ++i)
        messages += i % 6 != 3 && i % 6 != 4; // tool calls and results are not rows
    return store.chatMessages() && store.chatMessages()->size() == messages + 1 && !timeline.isEmpty()
        && !store.chatEventItems().isEmpty();
}

// One chat size under test: its stored history, a store of its own and the
// times measured for it.
struct OpeningChat
{
    explicit OpeningChat(int eventCount)
        : events(eventCount)
        , history(storedHistory(eventCount))
    {
    }

    const int events;
    const QList<ChatMessage> history;
    const std::unique_ptr<AppState> store = signedInStore();
    std::vector<double> samples;
};

void BM_OpenChatBuild(benchmark::State &state)
{
    const ApplicationScope application;
    OpeningChat small(SmallChat);
    OpeningChat large(LargeChat);

    // One untimed opening each, which also checks that the whole history
    // arrived on screen.
    for (OpeningChat *chat : {&small, &large}) {
        prepareForOpening(*chat->store);
        if (!openedWhole(*chat->store, openChat(*chat->store, chat->history), chat->events)) {
            state.SkipWithError("the opened chat does not show the whole history");
            return;
        }
    }

    for (auto _ : state) {
        for (OpeningChat *chat : {&small, &large}) {
            prepareForOpening(*chat->store);
            const Clock::time_point start = Clock::now();
            const QList<GroupedEventItem> timeline = openChat(*chat->store, chat->history);
            chat->samples.push_back(microsecondsSince(start));
            benchmark::DoNotOptimize(timeline.size());
        }
        state.SetIterationTime(large.samples.back() / 1e6);
    }

    const double smallMedian = median(small.samples);
    const double largeMedian = median(large.samples);
    state.counters["build_200_us"] = smallMedian;
    state.counters["build_2000_us"] = largeMedian;
    state.counters["build_ratio"] = largeMedian / smallMedian;
}
BENCHMARK(BM_OpenChatBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// One agent message with a new id, as the stream delivers it.
void deliverAgentMessage(AppState &store, int number)
{
    const QString id = uuidFor(u"live", number);
    const QJsonObject metadata{{u"sender_id"_s, u"assistant"_s}, {u"message_id"_s, id}};
    store.handleChatSSEEvent(ChatSSEEvent::messageReceived(
        chatId, u"Live update %1: the figures are in and the summary is ready."_s.arg(number), u"assistant"_s,
        metadata, std::nullopt));
}

void BM_OpenChatLiveMessage(benchmark::State &state)
{
    const ApplicationScope application;
    OpeningChat small(SmallChat);
    OpeningChat large(LargeChat);
    int next = 0;

    for (auto _ : state) {
        for (OpeningChat *chat : {&small, &large}) {
            prepareForOpening(*chat->store);
            openChat(*chat->store, chat->history);
            const qsizetype opened = chat->store->chatMessages()->size();
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < LiveBatch; ++i)
                deliverAgentMessage(*chat->store, next++);
            chat->samples.push_back(microsecondsSince(start) / LiveBatch);
            if (chat->store->chatMessages()->size() != opened + LiveBatch) {
                state.SkipWithError("a live message did not reach the open chat");
                return;
            }
        }
        state.SetIterationTime(large.samples.back() / 1e6);
    }

    const double smallMedian = median(small.samples);
    const double largeMedian = median(large.samples);
    state.counters["live_200_us"] = smallMedian;
    state.counters["live_2000_us"] = largeMedian;
    state.counters["live_ratio"] = largeMedian / smallMedian;
}
BENCHMARK(BM_OpenChatLiveMessage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(21);

} // namespace
