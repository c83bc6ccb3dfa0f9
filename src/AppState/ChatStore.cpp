/*
 * Keeps each chat's transcript and tool-step list in caches keyed by chat id, and mirrors the
 * active chat into the shown transcript and item list. handleChatSSEEvent sends each stream event
 * to one handler and then calls noteChatActivity. A message event passes through echo matching,
 * duplicate filtering and in-place takeover before it is appended. The tracked-chat list feeds
 * currentTopics and is capped, with the active chat kept at its front. Processing state is held in
 * an optimistic flag, a per-chat status map and two one-shot timers that the constructor creates
 * once. Expanded tool-step ids persist in QSettings as a sorted list.
 */
#include "AppState/ChatStore.h"

#include "AppState/ChatSender.h"

#include "API/Backend/SSE/SSETopicSelection.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"

#include <QSettings>
#include <QTimer>
#include <QVariant>

#include <utility>

namespace {

// Only a string value counts. A missing key or a value of another type gives nullopt, so callers
// can fall back to their next key.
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

// Adds the file names the user gave `attachments` to `names`, by document id.
void collectFileNames(const ChatBubbleData::Attachments &attachments, QHash<QString, QString> &names)
{
    if (!attachments)
        return;
    // Unnamed attachments add nothing. A later attachment with the same id overwrites the name
    // recorded earlier.
    for (const ImageAttachment &attachment : *attachments) {
        if (attachment.fileName())
            names.insert(attachment.id(), *attachment.fileName());
    }
}

// `attachments` named from `names` where the backend's copy has no name
// (it never carries one); nothing when no name was added.
ChatBubbleData::Attachments withFileNames(const ChatBubbleData::Attachments &attachments,
                                          const QHash<QString, QString> &names)
{
    // Nullopt means "use the incoming list unchanged", which lets callers skip the setter when
    // nothing was named.
    if (!attachments || names.isEmpty())
        return std::nullopt;
    QList<ImageAttachment> named = *attachments;
    bool changed = false;
    for (ImageAttachment &attachment : named) {
        const auto found = names.constFind(attachment.id());
        // A name already on the attachment wins, and only unnamed attachments with a known id take
        // one. Example: names {a: "x.png"} and attachments [a unnamed, b] give [a "x.png", b] with
        // changed set to true.
        if (attachment.fileName() || found == names.cend())
            continue;
        attachment = attachment.withFileName(*found);
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return named;
}

// A newer row of the same message takes over an existing one in place, so
// the transcript keeps its order and the views keep their row; pictures
// keep the names the user gave them.
void takeOver(ChatBubbleData &row, const ChatBubbleData &incoming)
{
    row.setMessageId(incoming.messageId());
    row.updateMessage(incoming.message());
    row.setEventMetadata(incoming.eventMetadata());
    // Attachments are replaced only when the incoming row carries some, so an incoming row without
    // pictures keeps the list the row already has.
    if (incoming.imageAttachments()) {
        QHash<QString, QString> names;
        collectFileNames(row.imageAttachments(), names);
        const ChatBubbleData::Attachments named = withFileNames(incoming.imageAttachments(), names);
        row.setImageAttachments(named ? named : incoming.imageAttachments());
    }
    // A row that has been taken over is final, so its typing indicator goes off.
    row.setIsTyping(false);
}

// Window in milliseconds that handleMessageEvent passes to hasRecentRowFromOthers for detecting
// the same message from others arriving twice.
constexpr qint64 duplicateWindowMs = 5000;

} // namespace

ChatStore::ChatStore(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // With no injected factory, the event loop's timers are used. Both timers are created only
    // here; later code only starts and cancels them.
    const OneShotTimerFactory timers = m_services.timers ? m_services.timers : QtOneShotTimer::factory();
    m_processingWatchdog = timers();
    m_quietAfterMessage = timers();
    // Loads the persisted ids before anything else can set them. A successful load also writes
    // them back in sorted form.
    loadExpandedToolThinking();
}

// Emits `changed` only when the value actually differs, so setting the same value again stays
// silent. Returns whether it wrote.
template <typename T>
bool ChatStore::assign(T &field, const T &value, void (ChatStore::*changed)())
{
    if (field == value)
        return false;
    field = value;
    Q_EMIT(this->*changed)();
    return true;
}

QDateTime ChatStore::now() const
{
    // An injected clock replaces the UTC wall clock for every timestamp, every watchdog
    // calculation and the duplicate window.
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTimeUtc();
}

// ---- Transcripts and tool steps ----------------------------------------

std::shared_ptr<ChatTranscript> ChatStore::transcriptFor(const QString &chatId)
{
    // The hash reference creates an empty slot on first lookup, which is filled with a fresh
    // transcript. Callers therefore always get a non-null transcript that the cache also keeps.
    std::shared_ptr<ChatTranscript> &transcript = m_chatMessagesCache[chatId];
    if (!transcript)
        transcript = std::make_shared<ChatTranscript>();
    return transcript;
}

void ChatStore::showTranscript(std::shared_ptr<ChatTranscript> transcript)
{
    // Emits even when the same transcript is set again. appendMessage and handleMessageEvent
    // compare first to avoid a redundant announcement.
    m_chatMessages = std::move(transcript);
    Q_EMIT chatMessagesChanged();
}

void ChatStore::setChatMessages(const std::optional<QList<ChatBubbleDataPtr>> &rows)
{
    if (m_activeChatId) {
        const std::shared_ptr<ChatTranscript> transcript = transcriptFor(*m_activeChatId);
        // The active chat's cached transcript is rewritten in place, and nullopt empties it. When
        // rows is nullopt it is also hidden, while the cache keeps the emptied object.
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
    // Reuses the shown transcript object when there is one, so views bound to it see the new rows.
    // setActiveChat later files this object under the chat's id.
    transcript->setRows(*rows);
    showTranscript(std::move(transcript));
}

void ChatStore::setIsChatLoading(bool loading)
{
    assign(m_isChatLoading, loading, &ChatStore::isChatLoadingChanged);
}

void ChatStore::setChatEventItems(const QList<ChatEventItem> &items)
{
    // Also written into the active chat's cache so the mirror and the cache stay equal. With no
    // active chat only the mirror holds the items, and setActiveChat adopts them if they are
    // non-empty.
    m_chatEventItems = items;
    if (m_activeChatId)
        m_chatEventItemsCache.insert(*m_activeChatId, items);
    Q_EMIT chatEventItemsChanged();
}

void ChatStore::setExpandedToolThinking(const QSet<QString> &ids)
{
    // Every change is persisted immediately.
    m_expandedToolThinking = ids;
    saveExpandedToolThinking();
    Q_EMIT expandedToolThinkingChanged();
}

void ChatStore::setMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId)
{
    const std::shared_ptr<ChatTranscript> transcript = transcriptFor(chatId);
    // A reloaded history names the pictures the user sent as the rows it
    // replaces did.
    QHash<QString, QString> names;
    for (const ChatBubbleDataPtr &row : transcript->rows())
        collectFileNames(row->imageAttachments(), names);
    if (!names.isEmpty()) {
        // Rows are updated in place through their shared pointers before the transcript takes
        // them. A name already on an attachment is kept.
        for (const ChatBubbleDataPtr &row : messages) {
            if (const ChatBubbleData::Attachments named = withFileNames(row->imageAttachments(), names))
                row->setImageAttachments(named);
        }
    }
    transcript->setRows(messages);
    ensureChatTracking(chatId);
    // Only the active chat is shown and has its loading flag cleared. Other chats only fill their
    // cache and become tracked.
    if (isActiveChat(chatId)) {
        showTranscript(transcript);
        setIsChatLoading(false);
    }
}

void ChatStore::appendMessage(const ChatBubbleDataPtr &message, const QString &chatId)
{
    const std::shared_ptr<ChatTranscript> transcript = transcriptFor(chatId);
    transcript->append(message);
    ensureChatTracking(chatId);
    if (isActiveChat(chatId)) {
        // Skips re-announcing when this transcript is already shown. The transcript announces
        // single appended rows itself.
        if (m_chatMessages != transcript)
            showTranscript(transcript);
        setIsChatLoading(false);
    }
}

bool ChatStore::removeMessage(const ChatBubbleDataPtr &message)
{
    // Rows of a chat still being created are only in the shown transcript.
    bool removed = m_chatMessages && m_chatMessages->remove(message);
    // The call comes before `||` so that every cached transcript is still searched after an
    // earlier removal has succeeded.
    for (const std::shared_ptr<ChatTranscript> &transcript : std::as_const(m_chatMessagesCache))
        removed = transcript->remove(message) || removed;
    return removed;
}

void ChatStore::replaceEventItems(const QList<ChatEventItem> &items, const QString &chatId)
{
    storeEventItems(items, chatId);
}

void ChatStore::storeEventItems(const QList<ChatEventItem> &items, const QString &chatId)
{
    // Cache first, then the mirror only for the active chat, so a background chat's tool steps are
    // ready when that chat opens.
    m_chatEventItemsCache.insert(chatId, items);
    ensureChatTracking(chatId);
    if (isActiveChat(chatId))
        setChatEventItems(items);
}

QList<ChatBubbleDataPtr> ChatStore::cachedMessages(const QString &chatId) const
{
    const auto found = m_chatMessagesCache.constFind(chatId);
    // An unknown chat gives an empty list without creating a cache entry, unlike transcriptFor.
    return found == m_chatMessagesCache.cend() ? QList<ChatBubbleDataPtr>() : (*found)->rows();
}

QList<ChatEventItem> ChatStore::cachedEventItems(const QString &chatId) const
{
    return m_chatEventItemsCache.value(chatId);
}

void ChatStore::setActiveChat(const std::optional<QString> &chatId, ActiveChatSource source)
{
    // An absent, empty or whitespace-only id means "clear the active chat".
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
        // Topics may change because currentTopics no longer adds an active chat.
        Q_EMIT topicsChanged();
        return;
    }

    if (!m_activeChatId) {
        // Rows shown before the chat had its id stay with it.
        if (!m_chatMessagesCache.contains(id) && m_chatMessages)
            m_chatMessagesCache.insert(id, m_chatMessages);
        // These adoptions happen only when switching from no active chat. A pending id-less
        // transcript or item list joins the chat unless the chat already has its own cache entry.
        if (!m_chatEventItemsCache.contains(id) && !m_chatEventItems.isEmpty())
            m_chatEventItemsCache.insert(id, m_chatEventItems);
    }
    m_activeChatId = id;
    m_activeChatSource = source;
    ensureChatTracking(id);
    // Moves the chat to the front of the tracked list so that trimming keeps it. At index 0, or
    // untracked (-1) because the id is implausible, nothing moves.
    if (m_trackedChatIds.indexOf(id) > 0) {
        m_trackedChatIds.move(m_trackedChatIds.indexOf(id), 0);
        Q_EMIT topicsChanged();
    }
    showTranscript(transcriptFor(id));
    setChatEventItems(m_chatEventItemsCache.value(id));
    // A chat left while the agent worked reopens as busy, unless processing is already on, in
    // which case the earlier start time stays. Any other status, or none, stops processing and
    // drops the entry.
    if (m_processingStatusByChatId.value(id) == QLatin1String("started"))
        beginOptimisticProcessing();
    else
        stopProcessing();
}

void ChatStore::clearActiveChat()
{
    // Clears only a chat opened manually. Processing and loading stop even when a chat opened
    // through selectedChat stays active.
    setActiveChat(std::nullopt, ActiveChatSource::manual);
    stopProcessing();
    setIsChatLoading(false);
}

void ChatStore::leaveChatForNewOne()
{
    // Tries both sources. The first call that matches resets the source, so the other call then
    // returns early.
    setActiveChat(std::nullopt, ActiveChatSource::selectedChat);
    setActiveChat(std::nullopt, ActiveChatSource::manual);
    if (m_activeChatId)
        return;
    // Also reached when no chat was active, which hides rows and items shown for a chat that has
    // no id yet.
    showTranscript(nullptr);
    setChatEventItems({});
    setProcessing(false, std::nullopt);
}

void ChatStore::registerKnownChat(const QString &chatId)
{
    // A task list registers many chats in one go: they are tracked together
    // at the next turn, and the stream reconnects at most once for all of them.
    const bool flushScheduled = !m_chatsToRegister.isEmpty();
    // Only the first registration of a batch schedules the zero-delay flush; later ones only
    // queue.
    m_chatsToRegister.append(chatId);
    if (!flushScheduled)
        QTimer::singleShot(0, this, &ChatStore::flushRegisteredChats);
}

void ChatStore::flushRegisteredChats()
{
    // The queue is taken before tracking, so a registration made during the flush schedules a
    // fresh flush.
    const QStringList chatIds = std::exchange(m_chatsToRegister, {});
    bool changed = false;
    for (const QString &chatId : chatIds)
        changed = trackChat(chatId) || changed;
    if (changed)
        Q_EMIT topicsChanged();
}

void ChatStore::resetChatCaches()
{
    // Drops every cache and the active chat. Processing state is left as it is and topicsChanged
    // is not emitted.
    m_trackedChatIds.clear();
    m_chatMessagesCache.clear();
    m_chatEventItemsCache.clear();
    m_processingStatusByChatId.clear();
    m_activeChatId.reset();
    m_activeChatSource.reset();
    showTranscript(nullptr);
    setChatEventItems({});
}

// ---- Topics ------------------------------------------------------------

QStringList ChatStore::currentTopics() const
{
    // A set, so each topic appears once. The order of the returned list is unspecified.
    QSet<QString> topics{QStringLiteral("user")};
    if (m_activeChatId)
        topics.insert(QStringLiteral("chat:") + *m_activeChatId);
    for (const QString &chatId : m_trackedChatIds) {
        // The check runs before each insert and counts "user" and the active chat, so the set can
        // reach cap + 1. Example: "user" plus the active chat make 2, and the 11 other tracked
        // chats bring it to 13.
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

void ChatStore::ensureChatTracking(const QString &chatId)
{
    if (trackChat(chatId))
        Q_EMIT topicsChanged();
}

bool ChatStore::trackChat(const QString &chatId)
{
    // An id that can never become a topic must not take a tracked place.
    if (!SSETopicSelection::isPlausibleChatId(chatId) || m_trackedChatIds.contains(chatId))
        return false;
    m_trackedChatIds.append(chatId);
    // The new id is last, so it survives trimming. Example: with 13 ids and the active chat at
    // index 5, the list becomes [active, others in order] and removeAt(1) drops the oldest other
    // id. With no active chat the first entry is kept and the second is dropped.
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

// ---- Persisted expanded tool steps ---------------------------------------

void ChatStore::loadExpandedToolThinking()
{
    // Reads the default QSettings scope. A missing value or one of an unexpected type leaves the
    // set empty.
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
            // A single non-string element discards the whole stored list, not just that element.
            if (value.typeId() != QMetaType::QString)
                return;
            ids.append(value.toString());
        }
    } else {
        return;
    }
    // Re-saving normalises the stored value to the sorted list form.
    m_expandedToolThinking = QSet<QString>(ids.cbegin(), ids.cend());
    saveExpandedToolThinking();
}

void ChatStore::saveExpandedToolThinking()
{
    QStringList ids(m_expandedToolThinking.cbegin(), m_expandedToolThinking.cend());
    // Sorted so that equal sets always store equal values, independent of QSet's iteration order.
    ids.sort();
    QSettings().setValue(expandedToolThinkingDefaultsKey, ids);
}

// ---- Chat events ---------------------------------------------------------

void ChatStore::handleChatSSEEvent(const ChatSSEEvent &event)
{
    // Each event reaches at most one handler; kinds not listed here reach only noteChatActivity.
    if (const auto *message = event.as<ChatSSEEvent::MessageReceived>())
        handleMessageEvent(message->chatId, message->content, message->role, message->metadata, message->attachments);
    else if (const auto *toolUse = event.as<ChatSSEEvent::ToolUse>())
        handleToolUse(*toolUse);
    else if (const auto *toolResult = event.as<ChatSSEEvent::ToolResult>())
        handleToolResult(*toolResult);
    else if (const auto *status = event.as<ChatSSEEvent::ProcessingStatus>())
        handleProcessingStatusEvent(status->chatId, status->status, status->timestamp);
    // Called after handling, so an assistant message that has just turned processing on starts the
    // quiet timer for itself.
    noteChatActivity(event.chatId());
}

void ChatStore::handleToolUse(const ChatSSEEvent::ToolUse &event)
{
    ensureChatTracking(event.chatId);
    // A copy of the cached list. The items hold shared pointers, so editing an existing step
    // affects every list holding it.
    QList<ChatEventItem> items = m_chatEventItemsCache.value(event.chatId);
    // A new tool step is remembered as opened and persisted before the item is even added.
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

void ChatStore::handleToolResult(const ChatSSEEvent::ToolResult &event)
{
    ensureChatTracking(event.chatId);
    QList<ChatEventItem> items = m_chatEventItemsCache.value(event.chatId);
    // Any status other than exactly "failure" counts as success.
    const bool failed = event.status == QLatin1String("failure");
    items.append(ChatEventItem::toolResult(std::make_shared<const ToolResultDisplay>(
        event.resultId, event.toolUseId, event.content, !failed, now())));
    // Marks only the first step with a matching id. Steps are shared, so the cached list sees the
    // status before storeEventItems runs. A result whose step is unknown is still appended.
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

void ChatStore::collapseThinkingGroups(const QString &chatId)
{
    // A copy, but the steps are shared, so setIsExpanded already changes them in the cache;
    // storeEventItems only re-announces them.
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
    // Forgets the remembered ids of this chat's steps whether or not they were open on screen.
    if (!remembered.isEmpty())
        setExpandedToolThinking(m_expandedToolThinking - remembered);
    // Re-stored only when some step actually collapsed, so the active chat's item list emits only
    // then.
    if (collapsed)
        storeEventItems(items, chatId);
}

void ChatStore::handleProcessingStatusEvent(const QString &chatId, const QString &status, const QString &timestamp)
{
    Q_UNUSED(timestamp)
    ensureChatTracking(chatId);
    // "completed" removes the entry. Any other status, unknown ones included, is recorded and
    // keeps the chat in currentTopics.
    if (status == QLatin1String("completed"))
        m_processingStatusByChatId.remove(chatId);
    else
        m_processingStatusByChatId.insert(chatId, status);
    // Other chats only keep their status; opening one reads it.
    if (!isActiveChat(chatId))
        return;
    KLOG_INFO(Chat, QStringLiteral("⚙️ Processing status event received - chat: %1, status: %2").arg(chatId, status));
    // For the active chat, statuses other than "started" and "completed" change nothing on screen.
    if (status == QLatin1String("started")) {
        // If processing is already on, the start time and watchdog stay. The message-origin flag
        // is cleared in either case.
        beginOptimisticProcessing();
        // The agent says it works: from now on only "completed" or the
        // watchdog ends it.
        m_processingFromMessage = false;
        m_quietAfterMessage->cancel();
        KLOG_INFO(Chat, QStringLiteral("🚀 Processing started for chat %1").arg(chatId));
    } else if (status == QLatin1String("completed")) {
        stopProcessing();
        KLOG_INFO(Chat, QStringLiteral("✅ Processing completed for chat %1").arg(chatId));
    }
}

// ---- Processing state ----------------------------------------------------

void ChatStore::setProcessing(bool processing, const std::optional<QDateTime> &startTime)
{
    // Turning processing off cancels both timers and clears the message-origin flag. Turning it on
    // leaves the timers to the caller.
    if (!processing) {
        m_processingWatchdog->cancel();
        m_quietAfterMessage->cancel();
        m_processingFromMessage = false;
    }
    assign(m_isProcessing, processing, &ChatStore::isProcessingChanged);
    assign(m_processingStartTime, startTime, &ChatStore::processingStartTimeChanged);
}

void ChatStore::beginOptimisticProcessing()
{
    if (m_isProcessing)
        return; // the start time and the watchdog stay as they are
    setProcessing(true, now());
    // Recorded as "started" so that leaving and reopening the chat resumes the busy state.
    if (m_activeChatId)
        m_processingStatusByChatId.insert(*m_activeChatId, QStringLiteral("started"));
    // The watchdog is started with the full timeout only on the change from off to on.
    m_processingWatchdog->start(processingTimeout, [this] { onProcessingWatchdog(); });
}

void ChatStore::stopProcessing()
{
    setProcessing(false, std::nullopt);
    if (m_activeChatId)
        m_processingStatusByChatId.remove(*m_activeChatId);
}

void ChatStore::onProcessingWatchdog()
{
    // The recovery for a "completed" that never came.
    if (!m_isProcessing || !m_processingStartTime)
        return;
    // Example: with a 180 s timeout and a start 170 s ago, remaining is 10000 ms, so the timer is
    // started for 10 s instead of clearing the state.
    const qint64 remaining = std::chrono::milliseconds(processingTimeout).count() - m_processingStartTime->msecsTo(now());
    if (remaining > 0) {
        // Woken early (a coarse timer may be): wait for the rest.
        m_processingWatchdog->start(std::chrono::milliseconds(remaining), [this] { onProcessingWatchdog(); });
        return;
    }
    KLOG_WARNING(System, QStringLiteral("Processing watchdog timeout - clearing stale state"));
    stopProcessing();
}

void ChatStore::noteChatActivity(const QString &chatId)
{
    // Each event of the active chat starts the 15 s quiet timer again, but only while the
    // processing came from an agent message.
    if (m_processingFromMessage && m_isProcessing && isActiveChat(chatId))
        m_quietAfterMessage->start(quietAfterMessageTimeout, [this] { onQuietAfterMessage(); });
}

void ChatStore::onQuietAfterMessage()
{
    // A "started" status or a stop in between clears the flag, so a late firing does nothing.
    if (!m_processingFromMessage || !m_isProcessing)
        return;
    KLOG_INFO(Chat, QStringLiteral("No further events %1 s after an agent message - processing ends")
                        .arg(quietAfterMessageTimeout.count()));
    stopProcessing();
}

// ---- Live chat messages --------------------------------------------------

bool ChatStore::isFromCurrentUser(const std::optional<QString> &sender) const
{
    // The same rule as the chat history, so a row never changes sides between the two.
    return ChatSender::isCurrentUser(sender, m_services.currentUserId ? m_services.currentUserId() : std::nullopt);
}

void ChatStore::handleMessageEvent(const QString &chatId, const QString &content, const QString &role,
                                  const std::optional<QJsonObject> &metadata,
                                  const std::optional<QList<ImageAttachment>> &attachments)
{
    ensureChatTracking(chatId);
    const bool active = isActiveChat(chatId);
    // Only an assistant message in the active chat, arriving while idle, turns processing on. The
    // flag marks it so that quiet ends it.
    if (active && role == QLatin1String("assistant") && !m_isProcessing) {
        beginOptimisticProcessing();
        m_processingFromMessage = true; // the quiet timer starts once this event is handled
    }

    // Looked up without creating an entry; used only for the logged row count.
    const std::shared_ptr<ChatTranscript> transcript = m_chatMessagesCache.value(chatId);
    const qsizetype rowCount = transcript ? transcript->size() : 0;
    if (active) {
        KLOG_INFO(Chat, QStringLiteral("📨 Chat SSE event received - role: %1, content length: %2, has metadata: %3")
                            .arg(role)
                            .arg(content.size())
                            .arg(boolText(metadata.has_value())));
        KLOG_INFO(Chat, QStringLiteral("Current chatMessages count before adding: %1").arg(rowCount));
    }

    // user_id wins over sender_id. A non-string value for either counts as absent, and the message
    // is then not from the user.
    std::optional<QString> sender = stringValue(metadata, QStringLiteral("user_id"));
    if (!sender)
        sender = stringValue(metadata, QStringLiteral("sender_id"));
    // Any row not from the user closes the chat's opened tool steps, even when its content turns
    // out empty below.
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
    // message_id wins over client_message_id. Without either, the id that fromMetadata gave the
    // row stays.
    std::optional<QString> eventMessageId = stringValue(metadata, QStringLiteral("message_id"));
    if (!eventMessageId)
        eventMessageId = stringValue(metadata, QStringLiteral("client_message_id"));
    if (eventMessageId)
        incoming->setMessageId(eventMessageId);
    const std::optional<QString> mid = incoming->messageId();
    const QString midText = mid.value_or(QStringLiteral("nil"));

    // Creates the transcript if needed, so a message for an unseen chat starts that chat's cache.
    const std::shared_ptr<ChatTranscript> rows = transcriptFor(chatId);
    // Tracks the chat and, for the active one, shows this transcript if another is shown and ends
    // loading.
    auto stored = [&] {
        ensureChatTracking(chatId);
        if (isActiveChat(chatId)) {
            if (m_chatMessages != rows)
                showTranscript(rows);
            setIsChatLoading(false);
        }
    };
    // Takes over an existing row with the incoming one, logging the id the row had before.
    auto replaced = [&](ChatBubbleData &row, const QString &how) {
        const QString previous = row.messageId().value_or(QStringLiteral("nil"));
        takeOver(row, *incoming);
        if (active)
            KLOG_INFO(Chat, QStringLiteral("🔄 Replaced temp ID %1 with real ID %2 %3").arg(previous, midText, how));
        stored();
    };

    // Streamed agent text that comes again under its id replaces the row's text.
    if (mid && !ChatTranscript::isTemporaryId(*mid) && !rows->isEmpty()) {
        // A temporary id never matches here. The first row with the id is updated in place,
        // whoever sent it.
        if (const ChatBubbleDataPtr row = rows->firstWithMessageId(*mid)) {
            takeOver(*row, *incoming);
            if (active)
                KLOG_INFO(Chat, QStringLiteral("🔁 Updated existing message bubble for messageId ") + *mid);
            stored();
            return;
        }
    }

    // Only the user's own rows look for a row to take over. A row from others is dropped when
    // hasRecentRowFromOthers finds it within 5 s. An unmatched echo is appended.
    if (fromUser) {
        // The echo of the user's own message takes over its optimistic row.
        const std::optional<QString> clientMessageId = stringValue(metadata, QStringLiteral("client_message_id"));
        // Read again from metadata, because message_id may have replaced it as the row's id.
        if (clientMessageId && !rows->isEmpty()) {
            if (const ChatBubbleDataPtr row = rows->firstWithMessageId(*clientMessageId)) {
                replaced(*row, QStringLiteral("using client_message_id"));
                return;
            }
        }
        // Without a client-id match, the row that lastAwaitingEcho picks for this content and
        // sender is taken over.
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

    // New rows from others start with the typing flag on. A later takeover under the same id turns
    // it off.
    if (!fromUser)
        incoming->setIsTyping(true);
    rows->append(incoming);
    stored();
    // Counts the rows after appending, so the count includes the new row.
    if (active)
        KLOG_INFO(Chat, QStringLiteral("📊 Final message count after SSE event: %1").arg(rows->size()));
}
