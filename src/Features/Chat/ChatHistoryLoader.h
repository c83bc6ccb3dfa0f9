#pragma once

#include "AppState/ChatBubbleData.h"
#include "AppState/ChatEventItem.h"
#include "KestrinShared/Models/ChatMessage.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class AppState;
class ChatConversationState;

// Loads the stored history of the chat the screen shows, turns it into
// transcript rows and tool steps and hands both to the store for that chat.
// Optimistic rows of messages not yet in the history survive the merge, and
// while a message is being answered ("cooking") the rows on screen are left
// alone. Main thread only.
class ChatHistoryLoader : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    struct Conversion
    {
        QList<ChatBubbleDataPtr> rows;
        QList<ChatEventItem> toolSteps;
    };

    ChatHistoryLoader(AppState &appState, ChatConversationState &state, Clock clock = {}, QObject *parent = nullptr);

    // Fetches the effective chat's whole history. `force` lifts both cooking
    // guards (the skip before the request and the drop of fetched rows).
    void fetchChatMessages(bool force = false);

    // Rows and tool steps of stored events, in their order. An event whose
    // time cannot be read takes its predecessor's time (else its
    // successor's), so it keeps its place without looking fresh.
    static Conversion convert(const QList<ChatMessage> &events, const std::optional<QString> &currentUserId,
                              const QSet<QString> &expandedToolIds);

    // The fetched rows with the optimistic rows of `storedRows` that have no
    // copy among them yet, ordered by time (stable). A fetched copy is the
    // fetched row with the optimistic row's id, else the user's own row
    // with the same text; each fetched row stands for one optimistic row.
    static QList<ChatBubbleDataPtr> mergeWithOptimistic(const QList<ChatBubbleDataPtr> &storedRows,
                                                        const QList<ChatBubbleDataPtr> &fetchedRows);

Q_SIGNALS:
    // A request for `chatId` ended and its results were applied.
    void fetchFinished(const QString &chatId, bool succeeded);

private:
    // Converts on a worker, then stores on this thread; no one awaits it.
    QCoro::Task<> convertAndStore(QString chatId, QList<ChatMessage> events, bool force);
    void store(const QString &chatId, const Conversion &conversion, bool force);
    void startCookingIfRecent(const QString &chatId, const QList<ChatMessage> &events);
    // `lead` is the log line's text before the age.
    void startCookingFor(const QDateTime &since, const QString &lead);

    QPointer<AppState> m_appState;
    QPointer<ChatConversationState> m_state;
    Clock m_clock;
};
