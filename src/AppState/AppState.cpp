#include "AppState/AppState.h"

#include "AppState/AppIconLoader.h"
#include "AppState/AvailableAppsLoader.h"
#include "AppState/ChatSender.h"
#include "AppState/TaskEntrySignal.h"

#include "API/Backend/SSE/ChatEventBus.h"
#include "API/Backend/SSE/EventBus.h"
#include "API/Backend/SSE/SSETopicSelection.h"
#include "API/Backend/SSE/UnifiedSSEManager.h"
#include "API/Backend/UnifiedSSEEventRouter.h"
#include "API/Database/SupabaseService.h"
#include "Foundation/Logging/Logger.h"
#include "MachineCommands/CommandHandler.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>

#include <utility>

namespace {

std::optional<QString> stringValue(const std::optional<QJsonObject> &object, const QString &key)
{
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A newer row of the same message takes over an existing one in place, so
// the transcript keeps its order and the views keep their row.
void takeOver(ChatBubbleData &row, const ChatBubbleData &incoming)
{
    row.setMessageId(incoming.messageId());
    row.updateMessage(incoming.message());
    row.setEventMetadata(incoming.eventMetadata());
    if (incoming.imageAttachments())
        row.setImageAttachments(incoming.imageAttachments());
    row.setIsTyping(false);
}

constexpr qint64 duplicateWindowMs = 5000;

} // namespace

AppState &AppState::shared()
{
    // Owned by the application object, so it goes before the event loop does.
    static QPointer<AppState> instance;
    if (!instance)
        instance = new AppState(QCoreApplication::instance());
    return *instance;
}

AppState::AppState(QObject *parent)
    : AppState(Services(), parent)
{
}

AppState::AppState(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_processingWatchdog(this)
    , m_appsLoader(new AvailableAppsLoader(this))
    , m_iconLoader(new AppIconLoader(this))
{
    m_processingWatchdog.setSingleShot(true);
    connect(&m_processingWatchdog, &QTimer::timeout, this, &AppState::onProcessingWatchdog);
    connect(m_appsLoader, &AvailableAppsLoader::availableAppsChanged, this, &AppState::availableAppsChanged);

    loadExpandedToolThinking();
    ensureAvailableAppsLoaded(false);
}

AppState::~AppState()
{
    m_appsLoader->stopRefreshLoop();
    if (m_sseManager)
        m_sseManager->disconnect();
    QObject::disconnect(m_sseSubscription);
    QObject::disconnect(m_chatSSESubscription);
}

template <typename T>
bool AppState::assign(T &field, const T &value, void (AppState::*changed)())
{
    if (field == value)
        return false;
    field = value;
    Q_EMIT(this->*changed)();
    return true;
}

QDateTime AppState::now() const
{
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTimeUtc();
}

SupabaseService &AppState::account() const
{
    return m_services.account ? *m_services.account : SupabaseService::shared();
}

// ---- Navigation ---------------------------------------------------------

void AppState::setSelectedTab(ContentViewTab tab)
{
    const bool chatWasVisible = isChatVisible();
    if (assign(m_selectedTab, tab, &AppState::selectedTabChanged) && chatWasVisible != isChatVisible())
        Q_EMIT isChatVisibleChanged();
}

void AppState::navigateToTab(ContentViewTab tab)
{
    if (tab == m_selectedTab)
        return;
    assign(m_previousTab, m_selectedTab, &AppState::previousTabChanged);
    setSelectedTab(tab);
}

void AppState::navigateBack()
{
    setSelectedTab(m_previousTab);
}

void AppState::setShowTaskDetail(bool show)
{
    const bool chatWasVisible = isChatVisible();
    if (assign(m_showTaskDetail, show, &AppState::showTaskDetailChanged) && chatWasVisible != isChatVisible())
        Q_EMIT isChatVisibleChanged();
}

void AppState::setSelectedChatId(const QString &chatId)
{
    if (!assign(m_selectedChatId, chatId, &AppState::selectedChatIdChanged))
        return;
    // Deferred like every other change the screens make through the store,
    // so the chat switches right after the assignment, not inside it.
    QTimer::singleShot(0, this, [this, chatId] {
        setActiveChat(chatId.isEmpty() ? std::nullopt : std::optional<QString>(chatId),
                      ActiveChatSource::selectedChat);
    });
}

void AppState::setCurrentUser(const std::optional<User> &user)
{
    m_currentUser = user;
    Q_EMIT currentUserChanged();
}

// ---- Transcripts and tool steps ----------------------------------------

std::shared_ptr<ChatTranscript> AppState::transcriptFor(const QString &chatId)
{
    std::shared_ptr<ChatTranscript> &transcript = m_chatMessagesCache[chatId];
    if (!transcript)
        transcript = std::make_shared<ChatTranscript>();
    return transcript;
}

void AppState::showTranscript(std::shared_ptr<ChatTranscript> transcript)
{
    m_chatMessages = std::move(transcript);
    Q_EMIT chatMessagesChanged();
}

void AppState::setChatMessages(const std::optional<QList<ChatBubbleDataPtr>> &rows)
{
    if (m_activeChatId) {
        const std::shared_ptr<ChatTranscript> transcript = transcriptFor(*m_activeChatId);
        transcript->setRows(rows.value_or(QList<ChatBubbleDataPtr>()));
        showTranscript(rows ? transcript : nullptr);
        return;
    }
    if (!rows) {
        showTranscript(nullptr);
        return;
    }
    // Rows shown before their chat has an id; they join the next chat activated.
    std::shared_ptr<ChatTranscript> transcript = m_chatMessages ? m_chatMessages : std::make_shared<ChatTranscript>();
    transcript->setRows(*rows);
    showTranscript(std::move(transcript));
}

void AppState::setIsChatLoading(bool loading)
{
    assign(m_isChatLoading, loading, &AppState::isChatLoadingChanged);
}

void AppState::setChatEventItems(const QList<ChatEventItem> &items)
{
    m_chatEventItems = items;
    if (m_activeChatId)
        m_chatEventItemsCache.insert(*m_activeChatId, items);
    Q_EMIT chatEventItemsChanged();
}

void AppState::setExpandedToolThinking(const QSet<QString> &ids)
{
    m_expandedToolThinking = ids;
    saveExpandedToolThinking();
    Q_EMIT expandedToolThinkingChanged();
}

void AppState::replaceMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId)
{
    setMessages(messages, chatId);
}

void AppState::setMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId)
{
    const std::shared_ptr<ChatTranscript> transcript = transcriptFor(chatId);
    transcript->setRows(messages);
    ensureChatTracking(chatId);
    if (isActiveChat(chatId)) {
        showTranscript(transcript);
        setIsChatLoading(false);
    }
}

void AppState::appendMessage(const ChatBubbleDataPtr &message, const QString &chatId)
{
    const std::shared_ptr<ChatTranscript> transcript = transcriptFor(chatId);
    transcript->append(message);
    ensureChatTracking(chatId);
    if (isActiveChat(chatId)) {
        if (m_chatMessages != transcript)
            showTranscript(transcript);
        setIsChatLoading(false);
    }
}

void AppState::replaceEventItems(const QList<ChatEventItem> &items, const QString &chatId)
{
    storeEventItems(items, chatId);
}

void AppState::storeEventItems(const QList<ChatEventItem> &items, const QString &chatId)
{
    m_chatEventItemsCache.insert(chatId, items);
    ensureChatTracking(chatId);
    if (isActiveChat(chatId))
        setChatEventItems(items);
}

QList<ChatBubbleDataPtr> AppState::cachedMessages(const QString &chatId) const
{
    const auto found = m_chatMessagesCache.constFind(chatId);
    return found == m_chatMessagesCache.cend() ? QList<ChatBubbleDataPtr>() : (*found)->rows();
}

QList<ChatEventItem> AppState::cachedEventItems(const QString &chatId) const
{
    return m_chatEventItemsCache.value(chatId);
}

void AppState::setActiveChat(const std::optional<QString> &chatId)
{
    setActiveChat(chatId, ActiveChatSource::manual);
}

void AppState::setActiveChat(const std::optional<QString> &chatId, ActiveChatSource source)
{
    const QString id = chatId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        // A chat opened through `selectedChatId` is not closed by a manual clear, nor the other way round.
        if (!m_activeChatSource || *m_activeChatSource != source)
            return;
        m_activeChatId.reset();
        m_activeChatSource.reset();
        showTranscript(nullptr);
        setChatEventItems({});
        // The busy flag belongs to the chat just left; its recorded status
        // stays, so opening that chat again shows it working.
        setProcessing(false, std::nullopt);
        m_processingWatchdog.stop();
        syncSSETopics();
        return;
    }

    if (!m_activeChatId) {
        // Rows shown before the chat had its id stay with it.
        if (!m_chatMessagesCache.contains(id) && m_chatMessages)
            m_chatMessagesCache.insert(id, m_chatMessages);
        if (!m_chatEventItemsCache.contains(id) && !m_chatEventItems.isEmpty())
            m_chatEventItemsCache.insert(id, m_chatEventItems);
    }
    m_activeChatId = id;
    m_activeChatSource = source;
    ensureChatTracking(id);
    if (m_trackedChatIds.indexOf(id) > 0) {
        m_trackedChatIds.move(m_trackedChatIds.indexOf(id), 0);
        syncSSETopics();
    }
    showTranscript(transcriptFor(id));
    setChatEventItems(m_chatEventItemsCache.value(id));
    if (m_processingStatusByChatId.value(id) == QLatin1String("started"))
        beginOptimisticProcessing();
    else
        stopProcessing();
}

void AppState::clearActiveChat()
{
    setActiveChat(std::nullopt, ActiveChatSource::manual);
    stopProcessing();
    setIsChatLoading(false);
}

void AppState::leaveChatForNewOne()
{
    setActiveChat(std::nullopt, ActiveChatSource::selectedChat);
    setActiveChat(std::nullopt, ActiveChatSource::manual);
    if (m_activeChatId)
        return;
    showTranscript(nullptr);
    setChatEventItems({});
    setProcessing(false, std::nullopt);
    m_processingWatchdog.stop();
}

void AppState::registerKnownChat(const QString &chatId)
{
    // A task list registers many chats in one go: they are tracked together
    // at the next turn, and the stream reconnects at most once for all of them.
    const bool flushScheduled = !m_chatsToRegister.isEmpty();
    m_chatsToRegister.append(chatId);
    if (!flushScheduled)
        QTimer::singleShot(0, this, &AppState::flushRegisteredChats);
}

void AppState::flushRegisteredChats()
{
    const QStringList chatIds = std::exchange(m_chatsToRegister, {});
    bool changed = false;
    for (const QString &chatId : chatIds)
        changed = trackChat(chatId) || changed;
    if (changed)
        syncSSETopics();
}

void AppState::resetChatCaches()
{
    m_trackedChatIds.clear();
    m_chatMessagesCache.clear();
    m_chatEventItemsCache.clear();
    m_processingStatusByChatId.clear();
    m_activeChatId.reset();
    m_activeChatSource.reset();
    showTranscript(nullptr);
    setChatEventItems({});
}

// ---- Stream topics -------------------------------------------------------

QStringList AppState::currentTopics() const
{
    QSet<QString> topics{QStringLiteral("user")};
    if (m_activeChatId)
        topics.insert(QStringLiteral("chat:") + *m_activeChatId);
    for (const QString &chatId : m_trackedChatIds) {
        if (topics.size() > maxTrackedChatTopics)
            break;
        if (m_activeChatId && chatId == *m_activeChatId)
            continue;
        topics.insert(QStringLiteral("chat:") + chatId);
    }
    // Chats the agent still works on stay followed beyond the cap.
    for (auto it = m_processingStatusByChatId.cbegin(); it != m_processingStatusByChatId.cend(); ++it)
        topics.insert(QStringLiteral("chat:") + it.key());
    return QStringList(topics.cbegin(), topics.cend());
}

void AppState::ensureChatTracking(const QString &chatId)
{
    if (trackChat(chatId))
        syncSSETopics();
}

bool AppState::trackChat(const QString &chatId)
{
    // An id that can never become a topic must not take a tracked place.
    if (!SSETopicSelection::isPlausibleChatId(chatId) || m_trackedChatIds.contains(chatId))
        return false;
    m_trackedChatIds.append(chatId);
    if (m_trackedChatIds.size() > maxTrackedChatTopics) {
        // The active chat goes first so that trimming never drops it.
        QStringList active;
        QStringList others;
        for (const QString &id : std::as_const(m_trackedChatIds))
            (m_activeChatId && id == *m_activeChatId ? active : others).append(id);
        m_trackedChatIds = active + others;
        while (m_trackedChatIds.size() > maxTrackedChatTopics)
            m_trackedChatIds.removeAt(1);
    }
    return true;
}

void AppState::syncSSETopics()
{
    if (m_sseManager) {
        const SSETopicSelection selection(currentTopics());
        if (selection == m_sseManager->topics())
            return; // an unchanged topic list never reconnects the stream
        m_sseManager->setTopics(selection);
        m_sseManager->restart();
    } else if (m_sseBaseURL) {
        startSSEConnection(*m_sseBaseURL);
    }
}

void AppState::startSSEConnection(const QString &baseURL)
{
    m_sseBaseURL = baseURL;
    attachSSESubscriptionsIfNeeded();
    if (m_sseManager) {
        // The manager keeps the base URL it was made with.
        const SSETopicSelection selection(currentTopics());
        if (!(selection == m_sseManager->topics())) {
            m_sseManager->setTopics(selection);
            m_sseManager->restart();
        }
        return;
    }
    m_sseManager = new UnifiedSSEManager(baseURL, UnifiedSSEEventRouter::shared(), account(), this);
    m_sseManager->setTopics(SSETopicSelection(currentTopics()));
    m_sseManager->connect();
}

void AppState::stopSSEConnection()
{
    if (m_sseManager) {
        UnifiedSSEManager *const manager = m_sseManager;
        m_sseManager = nullptr;
        manager->disconnect();
        manager->deleteLater();
    }
    QObject::disconnect(m_sseSubscription);
    QObject::disconnect(m_chatSSESubscription);
    m_sseSubscription = {};
    m_chatSSESubscription = {};
    m_sseBaseURL.reset();
    stopProcessing();
    resetChatCaches();
    m_trackedChatIds.clear();
}

void AppState::attachSSESubscriptionsIfNeeded()
{
    // Each event is handled in a turn of its own on the main thread, in
    // arrival order; the store going away drops what is still queued.
    if (!m_sseSubscription) {
        m_sseSubscription = QObject::connect(&EventBus::shared(), &EventBus::publisher, this,
                                             [this](const SSEEvent &event) {
                                                 QTimer::singleShot(0, this, [this, event] { handleSSEEvent(event); });
                                             });
    }
    if (!m_chatSSESubscription) {
        m_chatSSESubscription = QObject::connect(
            &ChatEventBus::shared(), &ChatEventBus::publisher, this, [this](const ChatSSEEvent &event) {
                QTimer::singleShot(0, this, [this, event] { handleChatSSEEvent(event); });
            });
    }
}

// ---- Persisted expanded tool steps ---------------------------------------

void AppState::loadExpandedToolThinking()
{
    const QVariant stored = QSettings().value(expandedToolThinkingDefaultsKey);
    if (!stored.isValid())
        return;
    QStringList ids;
    if (stored.typeId() == QMetaType::QStringList) {
        ids = stored.toStringList();
    } else if (stored.typeId() == QMetaType::QString) {
        ids = {stored.toString()}; // the settings file writes a list of one as a plain text
    } else if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant &value : stored.toList()) {
            if (value.typeId() != QMetaType::QString)
                return;
            ids.append(value.toString());
        }
    } else {
        return;
    }
    m_expandedToolThinking = QSet<QString>(ids.cbegin(), ids.cend());
    saveExpandedToolThinking();
}

void AppState::saveExpandedToolThinking()
{
    QStringList ids(m_expandedToolThinking.cbegin(), m_expandedToolThinking.cend());
    ids.sort();
    QSettings().setValue(expandedToolThinkingDefaultsKey, ids);
}

// ---- Chat events ---------------------------------------------------------

void AppState::handleChatSSEEvent(const ChatSSEEvent &event)
{
    if (const auto *message = event.as<ChatSSEEvent::MessageReceived>())
        handleMessageEvent(message->chatId, message->content, message->role, message->metadata, message->attachments);
    else if (const auto *toolUse = event.as<ChatSSEEvent::ToolUse>())
        handleToolUse(*toolUse);
    else if (const auto *toolResult = event.as<ChatSSEEvent::ToolResult>())
        handleToolResult(*toolResult);
    else if (const auto *status = event.as<ChatSSEEvent::ProcessingStatus>())
        handleProcessingStatusEvent(status->chatId, status->status, status->timestamp);
}

void AppState::handleToolUse(const ChatSSEEvent::ToolUse &event)
{
    ensureChatTracking(event.chatId);
    QList<ChatEventItem> items = m_chatEventItemsCache.value(event.chatId);
    QSet<QString> expanded = m_expandedToolThinking;
    expanded.insert(event.toolUseId);
    setExpandedToolThinking(expanded);
    items.append(ChatEventItem::toolUse(std::make_shared<ToolUseDisplay>(
        event.toolUseId, event.toolName, event.arguments, event.description, true, now())));
    storeEventItems(items, event.chatId);
    if (isActiveChat(event.chatId)) {
        // The description may quote the user's content: only its length at info.
        KLOG_INFO(Chat, QStringLiteral("🔧 Tool use event received - tool: %1, id: %2, description: %3 chars")
                            .arg(event.toolName, event.toolUseId)
                            .arg(event.description.size()));
        KLOG_DEBUG(Chat, QStringLiteral("🔧 Tool use description: ") + event.description);
        KLOG_INFO(Chat, QStringLiteral("✅ Added tool use to events with description, now have %1 event items")
                            .arg(items.size()));
    }
}

void AppState::handleToolResult(const ChatSSEEvent::ToolResult &event)
{
    ensureChatTracking(event.chatId);
    QList<ChatEventItem> items = m_chatEventItemsCache.value(event.chatId);
    const bool failed = event.status == QLatin1String("failure");
    items.append(ChatEventItem::toolResult(std::make_shared<const ToolResultDisplay>(
        event.resultId, event.toolUseId, event.content, !failed, now())));
    for (const ChatEventItem &item : std::as_const(items)) {
        ToolUseDisplay *const step = item.asToolUse();
        if (step && step->id() == event.toolUseId) {
            step->setStatus(failed ? ToolExecutionStatus::failed : ToolExecutionStatus::completed);
            break;
        }
    }
    storeEventItems(items, event.chatId);
    if (isActiveChat(event.chatId)) {
        KLOG_INFO(Chat, QStringLiteral("📊 Tool result event received - status: %1, toolUseId: %2")
                            .arg(event.status, event.toolUseId));
        KLOG_INFO(Chat, QStringLiteral("✅ Added tool result to events, now have %1 event items").arg(items.size()));
    }
}

void AppState::collapseThinkingGroups(const QString &chatId)
{
    const QList<ChatEventItem> items = m_chatEventItemsCache.value(chatId);
    // Runs for every agent message: only ids still remembered as open are
    // looked at, so a long chat with nothing open costs a plain walk.
    QSet<QString> remembered;
    bool collapsed = false;
    for (const ChatEventItem &item : items) {
        ToolUseDisplay *const step = item.asToolUse();
        if (!step)
            continue;
        if (step->isExpanded()) {
            step->setIsExpanded(false);
            collapsed = true;
        }
        if (!m_expandedToolThinking.isEmpty() && m_expandedToolThinking.contains(step->id()))
            remembered.insert(step->id());
    }
    if (!remembered.isEmpty())
        setExpandedToolThinking(m_expandedToolThinking - remembered);
    if (collapsed)
        storeEventItems(items, chatId);
}

void AppState::handleProcessingStatusEvent(const QString &chatId, const QString &status, const QString &timestamp)
{
    Q_UNUSED(timestamp)
    ensureChatTracking(chatId);
    if (status == QLatin1String("completed"))
        m_processingStatusByChatId.remove(chatId);
    else
        m_processingStatusByChatId.insert(chatId, status);
    // Other chats only keep their status; opening one reads it.
    if (!isActiveChat(chatId))
        return;
    KLOG_INFO(Chat, QStringLiteral("⚙️ Processing status event received - chat: %1, status: %2").arg(chatId, status));
    if (status == QLatin1String("started")) {
        beginOptimisticProcessing();
        KLOG_INFO(Chat, QStringLiteral("🚀 Processing started for chat %1").arg(chatId));
    } else if (status == QLatin1String("completed")) {
        stopProcessing();
        KLOG_INFO(Chat, QStringLiteral("✅ Processing completed for chat %1").arg(chatId));
    }
}

// ---- Processing state ----------------------------------------------------

void AppState::setProcessing(bool processing, const std::optional<QDateTime> &startTime)
{
    assign(m_isProcessing, processing, &AppState::isProcessingChanged);
    assign(m_processingStartTime, startTime, &AppState::processingStartTimeChanged);
}

void AppState::beginOptimisticProcessing()
{
    if (m_isProcessing)
        return; // the start time and the watchdog stay as they are
    setProcessing(true, now());
    if (m_activeChatId)
        m_processingStatusByChatId.insert(*m_activeChatId, QStringLiteral("started"));
    const auto delay = m_services.processingWatchdogDelay.count() > 0
                           ? m_services.processingWatchdogDelay
                           : std::chrono::milliseconds(processingTimeout);
    m_processingWatchdog.start(delay);
}

void AppState::stopProcessing()
{
    setProcessing(false, std::nullopt);
    m_processingWatchdog.stop();
    if (m_activeChatId)
        m_processingStatusByChatId.remove(*m_activeChatId);
}

void AppState::onProcessingWatchdog()
{
    // The recovery for a "completed" that never came.
    if (!m_isProcessing || !m_processingStartTime)
        return;
    if (m_processingStartTime->msecsTo(now()) < std::chrono::milliseconds(processingTimeout).count())
        return;
    KLOG_WARNING(System, QStringLiteral("Processing watchdog timeout - clearing stale state"));
    stopProcessing();
}

// ---- Live chat messages --------------------------------------------------

bool AppState::isFromCurrentUser(const std::optional<QString> &sender) const
{
    // The same rule as the chat history, so a row never changes sides between the two.
    return ChatSender::isCurrentUser(sender, m_currentUser ? m_currentUser->userId() : std::nullopt);
}

void AppState::handleMessageEvent(const QString &chatId, const QString &content, const QString &role,
                                  const std::optional<QJsonObject> &metadata,
                                  const std::optional<QList<ImageAttachment>> &attachments)
{
    ensureChatTracking(chatId);
    const bool active = isActiveChat(chatId);
    if (active && role == QLatin1String("assistant") && !m_isProcessing)
        beginOptimisticProcessing();

    const std::shared_ptr<ChatTranscript> transcript = m_chatMessagesCache.value(chatId);
    const qsizetype rowCount = transcript ? transcript->size() : 0;
    if (active) {
        KLOG_INFO(Chat, QStringLiteral("📨 Chat SSE event received - role: %1, content length: %2, has metadata: %3")
                            .arg(role)
                            .arg(content.size())
                            .arg(boolText(metadata.has_value())));
        KLOG_INFO(Chat, QStringLiteral("Current chatMessages count before adding: %1").arg(rowCount));
    }

    std::optional<QString> sender = stringValue(metadata, QStringLiteral("user_id"));
    if (!sender)
        sender = stringValue(metadata, QStringLiteral("sender_id"));
    const bool fromUser = isFromCurrentUser(sender);
    if (!fromUser)
        collapseThinkingGroups(chatId);

    if (content.trimmed().isEmpty()) {
        KLOG_DEBUG(Chat, QStringLiteral("Skipping empty message content for role: ") + role);
        return;
    }

    const ChatBubbleDataPtr incoming =
        ChatBubbleData::fromMetadata(content, fromUser, now(), false, metadata,
                                     stringValue(metadata, QStringLiteral("sender_name")), sender, attachments);
    std::optional<QString> eventMessageId = stringValue(metadata, QStringLiteral("message_id"));
    if (!eventMessageId)
        eventMessageId = stringValue(metadata, QStringLiteral("client_message_id"));
    if (eventMessageId)
        incoming->setMessageId(eventMessageId);
    const std::optional<QString> mid = incoming->messageId();
    const QString midText = mid.value_or(QStringLiteral("nil"));

    const std::shared_ptr<ChatTranscript> rows = transcriptFor(chatId);
    auto stored = [&] {
        ensureChatTracking(chatId);
        if (isActiveChat(chatId)) {
            if (m_chatMessages != rows)
                showTranscript(rows);
            setIsChatLoading(false);
        }
    };
    auto replaced = [&](ChatBubbleData &row, const QString &how) {
        const QString previous = row.messageId().value_or(QStringLiteral("nil"));
        takeOver(row, *incoming);
        if (active)
            KLOG_INFO(Chat, QStringLiteral("🔄 Replaced temp ID %1 with real ID %2 %3").arg(previous, midText, how));
        stored();
    };

    // Streamed agent text that comes again under its id replaces the row's text.
    if (mid && !ChatTranscript::isTemporaryId(*mid) && !rows->isEmpty()) {
        if (const ChatBubbleDataPtr row = rows->firstWithMessageId(*mid)) {
            takeOver(*row, *incoming);
            if (active)
                KLOG_INFO(Chat, QStringLiteral("🔁 Updated existing message bubble for messageId ") + *mid);
            stored();
            return;
        }
    }

    if (fromUser) {
        // The echo of the user's own message takes over its optimistic row.
        const std::optional<QString> clientMessageId = stringValue(metadata, QStringLiteral("client_message_id"));
        if (clientMessageId && !rows->isEmpty()) {
            if (const ChatBubbleDataPtr row = rows->firstWithMessageId(*clientMessageId)) {
                replaced(*row, QStringLiteral("using client_message_id"));
                return;
            }
        }
        if (const ChatBubbleDataPtr row = rows->lastAwaitingEcho(content, sender)) {
            replaced(*row, QStringLiteral("using content fallback"));
            return;
        }
    } else if (rows->hasRecentRowFromOthers(content, mid, now(), duplicateWindowMs)) {
        // The same message heard twice, for example on the user and the chat topic.
        if (active)
            KLOG_INFO(Chat, QStringLiteral("⏭️ Skipping duplicate message (already exists)"));
        return;
    }

    if (!fromUser)
        incoming->setIsTyping(true);
    rows->append(incoming);
    stored();
    if (active)
        KLOG_INFO(Chat, QStringLiteral("📊 Final message count after SSE event: %1").arg(rows->size()));
}

// ---- User events ---------------------------------------------------------

void AppState::handleSSEEvent(const SSEEvent &event)
{
    if (const auto *update = event.as<SSEEvent::TaskUpdate>())
        handleTaskUpdate(*update);
    else if (const auto *created = event.as<SSEEvent::TaskCreated>())
        handleTaskCreated(*created);
    else if (const auto *command = event.as<SSEEvent::MachineCommand>()) {
        KLOG_INFO(Command, QStringLiteral("[RUN_COMMAND] 📨 Received machine command from EventBus - command: ")
                              + command->command);
        handleMachineCommand(command->command, command->parameters);
    }
}

void AppState::handleTaskUpdate(const SSEEvent::TaskUpdate &event)
{
    m_taskStatusUpdates.insert(event.taskID, event.status);
    Q_EMIT taskStatusUpdatesChanged();
    KLOG_INFO(Task, QStringLiteral("Task %1 updated to status: %2").arg(event.taskID, event.status));
    const auto found = m_tasks.find(event.taskID);
    if (found != m_tasks.end()) {
        // Only the status changes: the task keeps its project, source, subtasks and owner.
        upsertTask(found->withUpdatedStatus(TaskItem::taskStatusFromRawValue(event.status)));
        KLOG_INFO(Task, QStringLiteral("✅ Updated task %1 status to %2 in AppState").arg(event.taskID, event.status));
    } else {
        KLOG_WARNING(Task, QStringLiteral("⚠️ Task %1 not found in AppState.tasks").arg(event.taskID));
    }
    NotificationCenter::defaultCenter().post(
        NotificationNames::taskStatusUpdated, nullptr,
        QVariantMap{{QStringLiteral("taskId"), event.taskID}, {QStringLiteral("status"), event.status}});
}

void AppState::handleTaskCreated(const SSEEvent::TaskCreated &event)
{
    KLOG_INFO(Task, QStringLiteral("🎉 New task created: %1 - title of %2 chars (source: %3)")
                        .arg(event.taskID)
                        .arg(event.title.size())
                        .arg(event.source));
    KLOG_DEBUG(Task, QStringLiteral("🎉 New task title: ") + event.title);
    if (!event.task) {
        KLOG_WARNING(Task, QStringLiteral("task_created SSE missing task payload for %1; skipping UI sync")
                               .arg(event.taskID));
        return;
    }
    const QString taskId = event.taskID;
    const TaskItem task = *event.task;
    QTimer::singleShot(0, this, [this, taskId, task] {
        upsertTask(task);
        KLOG_INFO(Task, QStringLiteral("✅ Task %1 added to task map without refetch").arg(taskId));
        NotificationCenter::defaultCenter().post(NotificationNames::taskCreated, nullptr,
                                                 QVariantMap{{QStringLiteral("task"), QVariant::fromValue(task)}});
    });
}

void AppState::handleMachineCommand(const QString &command, const QJsonObject &parameters)
{
    KLOG_INFO(Command, QStringLiteral("[RUN_COMMAND] 🤖 Delegating to CommandHandler: ") + command);
    // Not awaited: every command runs on its own, side by side with the others.
    runMachineCommand(command, parameters);
}

QCoro::Task<> AppState::runMachineCommand(QString command, QJsonObject parameters)
{
    try {
        if (m_services.runMachineCommand)
            co_await m_services.runMachineCommand(std::move(command), std::move(parameters));
        else
            co_await CommandHandler::shared().handleMachineCommand(std::move(command), std::move(parameters));
    } catch (const std::exception &error) {
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Command failed: ") + QString::fromUtf8(error.what()));
    }
}

// ---- Tasks, projects and plain fields ------------------------------------

void AppState::setTasks(const QHash<QString, TaskItem> &tasks)
{
    m_tasks = tasks;
    // Observers re-read their entry; only observed tasks are visited.
    const QList<QString> observed = m_taskSignals.keys();
    for (const QString &taskId : observed)
        notifyTaskObservers(taskId);
    Q_EMIT tasksChanged();
}

void AppState::upsertTask(const TaskItem &task)
{
    const auto previous = m_tasks.constFind(task.taskId());
    const bool statusChanged =
        previous != m_tasks.constEnd() && task.status() && previous->status() != task.status();
    m_tasks.insert(task.taskId(), task);
    notifyTaskObservers(task.taskId());
    Q_EMIT taskChanged(task.taskId());
    if (statusChanged)
        Q_EMIT taskStatusChanged(task.taskId());
    Q_EMIT tasksChanged();
}

bool AppState::setTaskChatId(const QString &taskId, const QString &chatId)
{
    const auto found = m_tasks.constFind(taskId);
    if (found == m_tasks.constEnd())
        return false;
    TaskItem linked = *found;
    linked.setChatId(chatId);
    upsertTask(linked);
    return true;
}

void AppState::insertTasks(const QList<TaskItem> &tasks)
{
    for (const TaskItem &task : tasks) {
        m_tasks.insert(task.taskId(), task);
        notifyTaskObservers(task.taskId());
    }
    Q_EMIT tasksChanged();
}

void AppState::removeTask(const QString &taskId)
{
    if (m_tasks.remove(taskId) == 0)
        return;
    notifyTaskObservers(taskId);
    Q_EMIT taskChanged(taskId);
    Q_EMIT tasksChanged();
}

QMetaObject::Connection AppState::observeTask(const QString &taskId, QObject *context, std::function<void()> handler)
{
    TaskEntrySignal *&entry = m_taskSignals[taskId];
    if (!entry)
        entry = new TaskEntrySignal(this);
    return connect(entry, &TaskEntrySignal::changed, context, std::move(handler));
}

void AppState::notifyTaskObservers(const QString &taskId)
{
    if (TaskEntrySignal *entry = m_taskSignals.value(taskId))
        Q_EMIT entry->changed();
}

void AppState::setProjects(const QList<Project> &projects)
{
    m_projects = projects;
    Q_EMIT projectsChanged();
}

std::optional<Project> AppState::defaultProject() const
{
    if (m_projects.isEmpty())
        return std::nullopt;
    return m_projects.first();
}

void AppState::setSelectedProject(const std::optional<Project> &project)
{
    m_selectedProject = project;
    Q_EMIT selectedProjectChanged();
}

void AppState::setPendingTaskForChat(const std::optional<TaskItem> &task)
{
    m_pendingTaskForChat = task;
    Q_EMIT pendingTaskForChatChanged();
}

void AppState::setAutoSendMessage(const std::optional<QString> &text)
{
    assign(m_autoSendMessage, text, &AppState::autoSendMessageChanged);
}

void AppState::setChatGroupStatus(const QHash<QString, bool> &status)
{
    assign(m_chatGroupStatus, status, &AppState::chatGroupStatusChanged);
}

void AppState::setChatViewRefreshId(const QUuid &id) { assign(m_chatViewRefreshId, id, &AppState::chatViewRefreshIdChanged); }
void AppState::setShowManageApps(bool show) { assign(m_showManageApps, show, &AppState::showManageAppsChanged); }
void AppState::setManageAppsRefreshId(const QUuid &id) { assign(m_manageAppsRefreshId, id, &AppState::manageAppsRefreshIdChanged); }
void AppState::setShowFeedback(bool show) { assign(m_showFeedback, show, &AppState::showFeedbackChanged); }
void AppState::setShowCreateProjectModal(bool show) { assign(m_showCreateProjectModal, show, &AppState::showCreateProjectModalChanged); }
void AppState::setShowAddMemberModal(bool show) { assign(m_showAddMemberModal, show, &AppState::showAddMemberModalChanged); }
void AppState::setShowBrowserSetup(bool show) { assign(m_showBrowserSetup, show, &AppState::showBrowserSetupChanged); }
void AppState::setIsPlanning(bool planning) { assign(m_isPlanning, planning, &AppState::isPlanningChanged); }
void AppState::setPlanningText(const QString &text) { assign(m_planningText, text, &AppState::planningTextChanged); }
void AppState::setIsPlanningCollapsed(bool collapsed) { assign(m_isPlanningCollapsed, collapsed, &AppState::isPlanningCollapsedChanged); }
void AppState::setIsMeetingMode(bool on) { assign(m_isMeetingMode, on, &AppState::isMeetingModeChanged); }
void AppState::setIsScreenRecording(bool on) { assign(m_isScreenRecording, on, &AppState::isScreenRecordingChanged); }
void AppState::setIsContinuousRecording(bool on) { assign(m_isContinuousRecording, on, &AppState::isContinuousRecordingChanged); }
void AppState::setIsAudioRecording(bool on) { assign(m_isAudioRecording, on, &AppState::isAudioRecordingChanged); }

// ---- Connectable apps and icons ------------------------------------------

const QList<AppItem> &AppState::availableApps() const
{
    return m_appsLoader->availableApps();
}

bool AppState::didLoadAvailableApps() const
{
    return m_appsLoader->didLoadAvailableApps();
}

void AppState::ensureAvailableAppsLoaded(bool force, AppsCompletion completion)
{
    m_appsLoader->ensureAvailableAppsLoaded(force, std::move(completion));
}

void AppState::requestAvailableApps(bool force, AppsOutcomeCompletion completion)
{
    m_appsLoader->requestAvailableApps(force, std::move(completion));
}

void AppState::agentStoreViewDidAppear()
{
    ensureAvailableAppsLoaded(false);
    m_appsLoader->startRefreshLoop();
}

void AppState::agentStoreViewDidDisappear()
{
    m_appsLoader->stopRefreshLoop();
}

std::optional<QImage> AppState::getCachedIcon(const QString &appId) const
{
    return m_iconLoader->getCachedIcon(appId);
}

void AppState::loadAppIcon(const AppItem &app, IconCompletion completion)
{
    m_iconLoader->loadAppIcon(app, std::move(completion));
}

void AppState::preloadAppIcons(const QList<AppItem> &apps)
{
    m_iconLoader->preloadAppIcons(apps);
}
