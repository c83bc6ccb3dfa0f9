#pragma once

#include "AppState/ChatEventItem.h"
#include "AppState/ChatTranscript.h"

#include "API/Backend/SSE/ChatSSEEvent.h"
#include "Foundation/System/OneShotTimer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The chats the store knows: each chat's transcript and tool steps, the
// active chat (mirrored in `chatMessages` and `chatEventItems`), which chats
// the event stream follows (`currentTopics`), the tool steps shown opened,
// and the agent's processing state with its watchdog. Applies the stream's
// chat events. Part of the store (`AppState` forwards to it). Main thread
// only.
class ChatStore : public QObject
{
    Q_OBJECT

public:
    // Who made the current chat active.
    enum class ActiveChatSource { selectedChat, manual };

    struct Services
    {
        std::function<QDateTime()> clock;                         // the current time
        std::function<std::optional<QString>()> currentUserId;    // the signed-in user's id
        OneShotTimerFactory timers;                               // empty: the event loop's
    };

    static constexpr int maxTrackedChatTopics = 12;
    static constexpr std::chrono::seconds processingTimeout{180};
    // Processing that an agent message turned on (a late one, after
    // "completed") ends when the chat stays quiet this long.
    static constexpr std::chrono::seconds quietAfterMessageTimeout{15};
    static inline const QString expandedToolThinkingDefaultsKey = QStringLiteral("kestrin.expandedToolThinking");

    explicit ChatStore(Services services, QObject *parent = nullptr);

    // Rows of the active chat; null while no chat is active and nothing is shown.
    ChatTranscript *chatMessages() const noexcept { return m_chatMessages.get(); }
    // Replaces what the chat screen shows; with a chat active, its stored rows too.
    void setChatMessages(const std::optional<QList<ChatBubbleDataPtr>> &rows);
    bool isChatLoading() const noexcept { return m_isChatLoading; }
    void setIsChatLoading(bool loading);

    // Tool steps and results of the active chat.
    const QList<ChatEventItem> &chatEventItems() const noexcept { return m_chatEventItems; }
    void setChatEventItems(const QList<ChatEventItem> &items);
    // Ids of the tool steps shown opened; kept in the user defaults.
    const QSet<QString> &expandedToolThinking() const noexcept { return m_expandedToolThinking; }
    void setExpandedToolThinking(const QSet<QString> &ids);

    // Chats and their caches.
    void setMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId);
    void replaceEventItems(const QList<ChatEventItem> &items, const QString &chatId);
    void appendMessage(const ChatBubbleDataPtr &message, const QString &chatId);
    // Takes `message` out of whichever transcript holds it; false when none does.
    bool removeMessage(const ChatBubbleDataPtr &message);
    QList<ChatBubbleDataPtr> cachedMessages(const QString &chatId) const;
    QList<ChatEventItem> cachedEventItems(const QString &chatId) const;
    void setActiveChat(const std::optional<QString> &chatId, ActiveChatSource source);
    void clearActiveChat();
    // Leaves whatever chat is shown, by either source, for a new one. Rows of
    // a chat still being created (no id yet) stop showing as well; that
    // chat's own reply then opens nothing.
    void leaveChatForNewOne();
    const std::optional<QString> &activeChatId() const noexcept { return m_activeChatId; }
    void registerKnownChat(const QString &chatId);
    void resetChatCaches();
    const QStringList &trackedChatIds() const noexcept { return m_trackedChatIds; }
    // The event stream's topics: "user", the active chat, tracked chats up to
    // the cap, and every chat the agent still works on.
    QStringList currentTopics() const;

    // Chat events, tool steps and the agent's processing state.
    void handleChatSSEEvent(const ChatSSEEvent &event);
    void beginOptimisticProcessing();
    void stopProcessing();
    bool isProcessing() const noexcept { return m_isProcessing; }
    const std::optional<QDateTime> &processingStartTime() const noexcept { return m_processingStartTime; }
    const QHash<QString, QString> &processingStatusByChatId() const noexcept { return m_processingStatusByChatId; }

Q_SIGNALS:
    // Another transcript is shown, or the shown one was replaced whole;
    // single new rows are announced by the transcript itself.
    void chatMessagesChanged();
    void isChatLoadingChanged();
    void chatEventItemsChanged();
    void expandedToolThinkingChanged();
    void isProcessingChanged();
    void processingStartTimeChanged();
    // What currentTopics() answers may have changed.
    void topicsChanged();

private:
    template <typename T>
    bool assign(T &field, const T &value, void (ChatStore::*changed)());

    QDateTime now() const;
    std::shared_ptr<ChatTranscript> transcriptFor(const QString &chatId);
    void showTranscript(std::shared_ptr<ChatTranscript> transcript);
    void storeEventItems(const QList<ChatEventItem> &items, const QString &chatId);
    bool isActiveChat(const QString &chatId) const { return m_activeChatId && *m_activeChatId == chatId; }

    void ensureChatTracking(const QString &chatId);
    bool trackChat(const QString &chatId);
    void flushRegisteredChats();
    void loadExpandedToolThinking();
    void saveExpandedToolThinking();

    void handleToolUse(const ChatSSEEvent::ToolUse &event);
    void handleToolResult(const ChatSSEEvent::ToolResult &event);
    void collapseThinkingGroups(const QString &chatId);
    void handleProcessingStatusEvent(const QString &chatId, const QString &status, const QString &timestamp);
    void handleMessageEvent(const QString &chatId, const QString &content, const QString &role,
                            const std::optional<QJsonObject> &metadata,
                            const std::optional<QList<ImageAttachment>> &attachments);
    bool isFromCurrentUser(const std::optional<QString> &sender) const;
    void onProcessingWatchdog();
    void setProcessing(bool processing, const std::optional<QDateTime> &startTime);
    void noteChatActivity(const QString &chatId);
    void onQuietAfterMessage();

    Services m_services;

    std::shared_ptr<ChatTranscript> m_chatMessages;
    bool m_isChatLoading = false;
    QList<ChatEventItem> m_chatEventItems;
    QSet<QString> m_expandedToolThinking;
    bool m_isProcessing = false;
    std::optional<QDateTime> m_processingStartTime;
    std::unique_ptr<OneShotTimer> m_processingWatchdog;
    // Set while the processing on screen came from an agent message rather
    // than from the user's send or a "started" status.
    bool m_processingFromMessage = false;
    std::unique_ptr<OneShotTimer> m_quietAfterMessage;

    QHash<QString, std::shared_ptr<ChatTranscript>> m_chatMessagesCache;
    QHash<QString, QList<ChatEventItem>> m_chatEventItemsCache;
    QStringList m_trackedChatIds;
    QStringList m_chatsToRegister; // registered, tracked together at the next turn
    std::optional<QString> m_activeChatId;
    QHash<QString, QString> m_processingStatusByChatId;
    std::optional<ActiveChatSource> m_activeChatSource;
};
