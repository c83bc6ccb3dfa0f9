/*
 * Fetches one chat's history from the backend, turns the raw events into message rows and tool
 * steps on a worker thread, and stores them in AppState. fetchChatMessages raises AppState's
 * loading flag and starts the request. Its callback hands the events to convertAndStore, which
 * awaits the conversion and then stores the result. Storing merges in optimistic rows not yet on
 * the server and may start the cooking indicator when the newest event is a recent message from
 * the current user. After the flag is raised, every ending lowers it while AppState still exists;
 * fetchFinished is emitted only while the loader is alive.
 */
#include "Features/Chat/ChatHistoryLoader.h"

#include "API/Backend/ChatRoutes.h"
#include "AppState/AppState.h"
#include "AppState/ChatSender.h"
#include "AppState/ChatTranscript.h"
#include "AppState/ToolUseDisplay.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/DateUtils.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/UuidText.h"

#include <QCoro/QCoroFuture>
#include <QThread>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// An event without a type counts as a message. tool_result events are dropped silently, and any
// other type is logged and dropped.
const QString messageType = QStringLiteral("message");
const QString toolUseType = QStringLiteral("tool_use");
const QString toolResultType = QStringLiteral("tool_result");

// Times of the events, unreadable ones filled from their neighbours.
QList<QDateTime> eventTimes(const QList<ChatMessage> &events)
{
    QList<std::optional<QDateTime>> parsed;
    parsed.reserve(events.size());
    for (const ChatMessage &event : events)
        parsed.append(DateUtils::parseTimestampFromDB(event.createdAt()));

    // Example: times [unreadable, 10:00, unreadable, 10:05] become [10:00, 10:00, 10:00, 10:05].
    // Leading gaps take the first readable time and later gaps the time before them; with no
    // readable time at all, every event gets the epoch.
    const auto firstKnown = std::find_if(parsed.cbegin(), parsed.cend(), [](const auto &t) { return t.has_value(); });
    QDateTime previous = firstKnown != parsed.cend() ? **firstKnown : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    QList<QDateTime> times;
    times.reserve(parsed.size());
    for (const auto &time : parsed) {
        if (time)
            previous = *time;
        times.append(previous);
    }
    return times;
}

} // namespace

ChatHistoryLoader::ChatHistoryLoader(AppState &appState, ChatConversationState &state, Clock clock, QObject *parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_state(&state)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

void ChatHistoryLoader::fetchChatMessages(bool force)
{
    if (!m_appState || !m_state)
        return;
    const QString chatId = m_state->effectiveChatId();
    if (chatId.isEmpty()) {
        KLOG_DEBUG(Chat, QStringLiteral("CHAT_VIEW: No chatId yet - waiting for chat selection"));
        return;
    }
    // The chat is registered before the cooking check, so even a fetch that is skipped records it.
    m_appState->registerKnownChat(chatId);
    // While cooking, a fetch would replace the rows on screen, including the user's just-sent
    // message, with a history that may not hold it yet; force overrides this.
    if (m_state->showCookingMessage() && !force) {
        KLOG_INFO(Chat, QStringLiteral("Skipping fetch while cooking - protecting user message"));
        return;
    }
    m_appState->setIsChatLoading(true);

    // The reply may arrive after this loader is destroyed. The callback therefore holds QPointers,
    // and it captures AppState separately so it can still lower the loading flag.
    QPointer<ChatHistoryLoader> self(this);
    QPointer<AppState> appState = m_appState;
    ChatRoutes::getChatMessages(chatId, [self, appState, chatId, force](
                                            const BackendResult<ChatMessagesResponse> &result) {
        if (!self || !self->m_appState || !self->m_state) {
            // The screen that asked is gone; the loading flag it raised
            // must not stay up over the next one.
            if (appState)
                appState->setIsChatLoading(false);
            return;
        }
        if (!result.isSuccess()) {
            KLOG_ERROR(Chat, QStringLiteral("Failed to fetch chat messages: ") + result.errorDescription());
            self->m_appState->setIsChatLoading(false);
            Q_EMIT self->fetchFinished(chatId, false);
            return;
        }
        const QList<ChatMessage> &events = result.value().messages;
        KLOG_DEBUG(Chat, QStringLiteral("Successfully fetched %1 messages for chat: %2").arg(events.size()).arg(chatId));
        // convertAndStore takes the events by value, so the coroutine keeps its own copy after
        // `result` goes out of scope.
        self->convertAndStore(chatId, events, force);
    });
}

QCoro::Task<> ChatHistoryLoader::convertAndStore(QString chatId, QList<ChatMessage> events, bool force)
{
    QPointer<ChatHistoryLoader> self(this);
    QPointer<AppState> appState = m_appState;
    // The user id and the expanded tool ids are read here on this thread and captured by value, so
    // the worker never touches AppState.
    const std::optional<User> &user = m_appState->currentUser();
    const std::optional<QString> currentUserId = user ? user->userId() : std::nullopt;
    const QSet<QString> expandedToolIds = m_appState->expandedToolThinking();
    // Thousands of rows take a while to make: a worker makes them and hands
    // them to this thread, where the store and the screen use them.
    QThread *home = thread();
    // Rows and tool displays are QObjects created on the worker thread. Each is moved to the
    // loader's thread before the future completes; otherwise they would stay tied to a pool
    // thread.
    QFuture<Conversion> converting = QtConcurrent::run([events, currentUserId, expandedToolIds, home] {
        Conversion conversion = convert(events, currentUserId, expandedToolIds);
        for (const ChatBubbleDataPtr &row : std::as_const(conversion.rows))
            row->moveToThread(home);
        for (const ChatEventItem &step : std::as_const(conversion.toolSteps)) {
            if (ToolUseDisplay *toolUse = step.asToolUse())
                toolUse->moveToThread(home);
        }
        return conversion;
    });
    const Conversion conversion = co_await std::move(converting);
    // The loader may have been destroyed during the await, so it is tested through `self` before
    // any member is used.
    if (!self || !self->m_appState || !self->m_state) {
        if (appState)
            appState->setIsChatLoading(false);
        co_return;
    }
    // Order matters: rows are stored before cooking may start, the loading flag drops only then,
    // and the screen hears of success last.
    store(chatId, conversion, force);
    startCookingIfRecent(chatId, events);
    m_appState->setIsChatLoading(false);
    Q_EMIT fetchFinished(chatId, true);
}

ChatHistoryLoader::Conversion ChatHistoryLoader::convert(const QList<ChatMessage> &events,
                                                         const std::optional<QString> &currentUserId,
                                                         const QSet<QString> &expandedToolIds)
{
    // Runs on the worker thread using only its arguments. Message rows keep the server's order,
    // and each row gets the filled-in time of its own event.
    Conversion result;
    result.rows.reserve(events.size());
    const QList<QDateTime> times = eventTimes(events);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ChatMessage &event = events.at(i);
        const QString type = event.eventType().value_or(messageType);
        if (type == messageType) {
            result.rows.append(std::make_shared<ChatBubbleData>(
                std::nullopt, event.content().value_or(QString()),
                ChatSender::isCurrentUser(event.userId(), currentUserId), times.at(i), false, event.metadata(),
                event, std::nullopt, event.senderName(), event.userId(), event.imageAttachments()));
        } else if (type == toolUseType) {
            // A tool use with no description, or an empty one, produces no step.
            if (!event.description() || event.description()->isEmpty())
                continue;
            // The id is toolUseId, else eventId, else a fresh upper-case UUID. A fresh id differs
            // on every load, so such a step never matches expandedToolIds and cannot keep its
            // expanded state across fetches.
            const QString id = event.toolUseId().value_or(
                event.eventId().value_or(makeUpperCaseUuid()));
            result.toolSteps.append(ChatEventItem::toolUse(std::make_shared<ToolUseDisplay>(
                id, event.toolName().value_or(QStringLiteral("unknown")), event.arguments().value_or(QJsonObject()),
                *event.description(), expandedToolIds.contains(id), times.at(i))));
        } else if (type != toolResultType) {
            KLOG_WARNING(Chat, QStringLiteral("Unknown event type: ") + type);
        }
    }
    return result;
}

QList<ChatBubbleDataPtr> ChatHistoryLoader::mergeWithOptimistic(const QList<ChatBubbleDataPtr> &storedRows,
                                                                const QList<ChatBubbleDataPtr> &fetchedRows)
{
    QList<ChatBubbleDataPtr> unmatched = fetchedRows;
    QList<ChatBubbleDataPtr> merged;
    // Only stored rows with a temporary id are candidates. Each is matched first by a fetched row
    // whose original message id equals the temporary id, then by any fetched user row with the
    // same trimmed text. A matched fetched row leaves the pool, so it matches at most once.
    // Example: temporary rows "hi" and "hi" against one fetched user "hi" keep the second
    // temporary row.
    for (const ChatBubbleDataPtr &row : storedRows) {
        if (!row->messageId() || !ChatTranscript::isTemporaryId(*row->messageId()))
            continue;
        const QString &tempId = *row->messageId();
        auto copy = std::find_if(unmatched.begin(), unmatched.end(), [&](const ChatBubbleDataPtr &fetched) {
            return fetched->originalChatMessage() && fetched->originalChatMessage()->id() == tempId;
        });
        if (copy == unmatched.end()) {
            copy = std::find_if(unmatched.begin(), unmatched.end(), [&](const ChatBubbleDataPtr &fetched) {
                return fetched->isFromUser() && fetched->message().trimmed() == row->message().trimmed();
            });
        }
        if (copy != unmatched.end())
            unmatched.erase(copy);
        else
            merged.append(row);
    }
    // When no optimistic row is kept, the fetched list is returned unchanged.
    if (merged.isEmpty())
        return fetchedRows;

    KLOG_INFO(Chat, QStringLiteral("🔒 Keeping %1 optimistic messages not yet in history").arg(merged.size()));
    merged.append(fetchedRows);
    // Kept optimistic rows were appended before the fetched ones, so the stable sort leaves them
    // ahead of fetched rows with an equal timestamp.
    std::stable_sort(merged.begin(), merged.end(), [](const ChatBubbleDataPtr &a, const ChatBubbleDataPtr &b) {
        return a->timestamp() < b->timestamp();
    });
    return merged;
}

void ChatHistoryLoader::store(const QString &chatId, const Conversion &conversion, bool force)
{
    // Tool steps are replaced even when the message rows are kept below.
    m_appState->replaceEventItems(conversion.toolSteps, chatId);
    // The early return protects only the chat on screen while it is cooking; a history for any
    // other chat is still merged and stored.
    if (m_state->showCookingMessage() && !force && chatId == m_state->effectiveChatId()) {
        KLOG_WARNING(Chat, QStringLiteral("Keeping existing optimistic messages while cooking"));
        return;
    }
    // The optimistic rows of the chat being stored, whichever chat is shown.
    const QList<ChatBubbleDataPtr> merged = mergeWithOptimistic(m_appState->cachedMessages(chatId), conversion.rows);
    m_appState->replaceMessages(merged, chatId);
    // Equal sizes mean no optimistic row was kept.
    if (merged.size() == conversion.rows.size())
        KLOG_INFO(Chat, QStringLiteral("📥 Loaded %1 messages from database").arg(merged.size()));
    else
        KLOG_INFO(Chat, QStringLiteral("📥 Merged optimistic + fetched messages = %1").arg(merged.size()));
}

void ChatHistoryLoader::startCookingIfRecent(const QString &chatId, const QList<ChatMessage> &events)
{
    // Cooking belongs to the chat on screen; a late reply for another chat
    // must not lock this one.
    if (chatId != m_state->effectiveChatId())
        return;
    const std::optional<User> &user = m_appState->currentUser();
    const std::optional<QString> currentUserId = user ? user->userId() : std::nullopt;

    // Only the last event is examined. If it is not from the current user, or its time cannot be
    // read, nothing starts.
    if (!events.isEmpty()) {
        const ChatMessage &last = events.last();
        if (!ChatSender::isCurrentUser(last.userId(), currentUserId))
            return;
        KLOG_INFO(Chat, QStringLiteral("🔍 Last message is from user, checking if recent for cooking message"));
        if (const std::optional<QDateTime> time = DateUtils::parseTimestampFromDB(last.createdAt()))
            startCookingFor(*time, QStringLiteral("Recent user message on load ("));
        return;
    }

    // With an empty history, the task's creation time stands in, so a newly created task can show
    // cooking before its first event exists.
    const std::optional<QString> &taskId = m_state->taskId();
    if (!taskId)
        return;
    const auto task = m_appState->tasks().constFind(*taskId);
    if (task == m_appState->tasks().constEnd())
        return;
    if (const std::optional<QDateTime> created = DateUtils::parseTimestampFromDB(task->createdAt()))
        startCookingFor(*created, QStringLiteral("New task on load (created "));
}

void ChatHistoryLoader::startCookingFor(const QDateTime &since, const QString &lead)
{
    using namespace std::chrono;
    // Example with the 60 s window: a message 20 s old gives a 40 s timer. A time in the future
    // (negative age), or one 60 s or more in the past, starts nothing.
    const milliseconds age{since.msecsTo(m_clock())};
    const milliseconds window = duration_cast<milliseconds>(ChatConversationState::cookingDuration);
    if (age < milliseconds::zero() || age >= window)
        return;
    const milliseconds rest = window - age;
    KLOG_INFO(Chat, QStringLiteral("🍳 %1%2s ago), showing cooking for %3s")
                        .arg(lead)
                        .arg(duration_cast<seconds>(age).count())
                        .arg(duration_cast<seconds>(rest).count()));
    m_state->startCookingTimer(rest);
}
