#include "API/Backend/SSE/ChatSSEEvent.h"
#include "AppState/AppState.h"
#include "Foundation/Logging/Logger.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>

// Merging one live message must not cost more in a long chat than in a
// short one. Compare the two sizes, for example with
//   kestrin_bench --benchmark_filter='BM_MergeLiveMessage' --benchmark_repetitions=5

namespace {

const QString chatId = QStringLiteral("chat-bench");
const QString userId = QStringLiteral("user-1");

// A transcript as a long conversation leaves it: the user and the agent
// taking turns, every row with its server id.
QList<ChatBubbleDataPtr> conversation(int rows)
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    QList<ChatBubbleDataPtr> list;
    list.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const bool mine = i % 2 == 0;
        list.append(std::make_shared<ChatBubbleData>(
            QStringLiteral("msg-%1").arg(i), QStringLiteral("Message number %1 of the conversation").arg(i), mine,
            start.addSecs(i * 30), false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            mine ? std::optional<QString>(userId) : std::optional<QString>(QStringLiteral("assistant")), std::nullopt));
    }
    return list;
}

std::unique_ptr<AppState> storeWithChat(int rows)
{
    auto store = std::make_unique<AppState>();
    store->setCurrentUser(User(std::nullopt, userId, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    store->setActiveChat(chatId);
    store->setMessages(conversation(rows), chatId);
    return store;
}

// Each step is what a streamed agent reply does: a new message, then the
// same message again under its id with more text, then the user's echo.
void BM_MergeLiveMessage(benchmark::State &state)
{
    int argc = 1;
    char name[] = "kestrin_bench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Logger::shared().setMinLogLevel(Logger::Level::Critical);

    const std::unique_ptr<AppState> store = storeWithChat(int(state.range(0)));
    int next = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("live-%1").arg(next++);
        const QJsonObject agent{{QStringLiteral("sender_id"), QStringLiteral("assistant")},
                                {QStringLiteral("message_id"), id}};
        store->handleChatSSEEvent(ChatSSEEvent::messageReceived(chatId, QStringLiteral("Working on ") + id,
                                                                QStringLiteral("assistant"), agent, std::nullopt));
        store->handleChatSSEEvent(ChatSSEEvent::messageReceived(
            chatId, QStringLiteral("Working on it, done: ") + id, QStringLiteral("assistant"), agent, std::nullopt));
        const QJsonObject echo{{QStringLiteral("user_id"), userId}, {QStringLiteral("message_id"), id + QStringLiteral("-u")}};
        store->handleChatSSEEvent(ChatSSEEvent::messageReceived(chatId, QStringLiteral("Thanks ") + id,
                                                                QStringLiteral("user"), echo, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations() * 3);
}

} // namespace

BENCHMARK(BM_MergeLiveMessage)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);
