/*
 * Hosts one chat conversation as a widget: a scrolling transcript with status views for empty,
 * refreshing, planning and cooking states, a composer with mention suggestions and dictation, and
 * a drop target for file attachments. The constructor creates a per-screen conversation state,
 * attachment queue, history loader and message sender, then builds the layout and subscribes to
 * the shared AppState store. Store and state signals drive refreshStatusViews and syncComposer.
 * The chat shown is resolved on demand by effectiveChatIdFor, never stored. Appearing initializes
 * the chat and loads members and apps. Sending hands the queued files to the sender, which returns
 * them to the queue on failure.
 */
#include "Features/Chat/Views/ChatView.h"

#include "API/Backend/ChatRoutes.h"
#include "AppState/AppState.h"
#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/ChatHistoryLoader.h"
#include "Features/Chat/DateUtils.h"
#include "Features/Chat/UploadedDocument.h"
#include "Features/Chat/Views/AppMentionSuggestionView.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Chat/Views/ChatMembersPopover.h"
#include "Features/Chat/Views/ChatNavigationBar.h"
#include "Features/Chat/Views/ChatTimelineView.h"
#include "Features/Chat/Views/DragAndDropOverlay.h"
#include "Features/Chat/Views/LoadingSpinner.h"
#include "Features/Chat/Views/PlanningBubble.h"
#include "Features/Chat/Views/RefusedFilesNotice.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/UuidText.h"
#include "UI/DesignSystem/FadeTransition.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/ThemeManager.h"
#include "Dictation/ChatAudioRecorder.h"
#include "Utilities/Extensions/AppMentionParser.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Collapses a missing id and a whitespace-only id into the same empty string, so callers only need
// to test isEmpty.
QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

// Used only in log lines, so that an empty value reads as nil instead of vanishing from the
// message.
QString orNil(const QString &text)
{
    return text.isEmpty() ? u"nil"_s : text;
}

} // namespace

// Order matters here. The conversation state and the queue exist before the loader and sender that
// take them. buildLayout runs before connectStore and the refresh calls, because those touch the
// widgets it creates.
ChatView::ChatView(AppState &appState, const std::optional<QString> &chatId, bool showNavBar,
                   const std::optional<QString> &taskId, Services services, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_chatId(chatId)
    , m_showNavBar(showNavBar)
    , m_taskId(taskId)
    , m_clock(std::move(services.clock))
    , m_membersServices(std::move(services.members))
    , m_state(new ChatConversationState(this))
    , m_queue(new AttachmentQueue(this))
{
    setObjectName(u"ChatView"_s);
    setAcceptDrops(true);
    // Without an injected clock, now() falls back to wall-clock UTC. An injected clock steers the
    // age checks in checkForRecentActivity.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };

    m_state->setChatId(trimmedOrEmpty(m_chatId));
    m_state->setTaskId(m_taskId);
    // The state asks the view for the chat id lazily. It therefore tracks later store changes,
    // such as a task gaining a chat or the selection moving, rather than a value frozen at
    // construction.
    m_state->setEffectiveChatIdSource([this] { return effectiveChatId(); });
    m_historyLoader = new ChatHistoryLoader(m_appState, *m_state, m_clock, this);
    // The members popover reuses the sender's task-linking callback when it was given none of its
    // own. This has to be read before services.sender is moved into the sender below.
    if (!m_membersServices.linkTaskToChat)
        m_membersServices.linkTaskToChat = services.sender.linkTaskToChat;
    m_sender = new ChatMessageSender(m_appState, *m_state, m_historyLoader, std::move(services.sender), this);
    m_audioRecorder = new ChatAudioRecorder({std::move(services.makeTranscriber), std::move(services.makeDictationTimer)}, this);

    buildLayout();
    connectStore();
    followTranscript();
    refreshStatusViews();
    syncComposer();
}

ChatView::~ChatView()
{
    // Cut first, so that signals from objects that may outlive this widget no longer reach its
    // slots.
    disconnect(m_state, nullptr, this, nullptr);
    disconnect(m_sender, nullptr, this, nullptr);
    // With nothing in flight, the state, loader and sender are children of this view and die with
    // it.
    if (!m_sender->hasWorkInFlight())
        return;
    // What is on its way outlives the screen: a message still uploading or
    // posting must end as delivered or failed, and a new chat or task link
    // must still be set up. The send path lives on beside the store until
    // then.
    auto *keeper = new QObject(&m_appState);
    // The keeper is a child of the store, so the send path lives as long as AppState at most. It
    // is deleted once the sender reports allSettled.
    m_state->setParent(keeper);
    m_historyLoader->setParent(keeper);
    m_sender->setParent(keeper);
    // The id source captured this view, so it is swapped for one that captures only copies. The
    // QPointer yields an empty id if the store is destroyed first.
    m_state->setEffectiveChatIdSource(
        [appState = QPointer<AppState>(&m_appState), chatId = m_chatId, taskId = m_taskId] {
            return appState ? effectiveChatIdFor(*appState, chatId, taskId) : QString();
        });
    connect(m_sender, &ChatMessageSender::allSettled, keeper, &QObject::deleteLater);
}

QString ChatView::effectiveChatId() const
{
    return effectiveChatIdFor(m_appState, m_chatId, m_taskId);
}

// Precedence is as follows. A non-blank given chat id wins. Otherwise a task id resolves through
// the store's task list, giving empty if the task is unknown or has no chat. Otherwise the store's
// selected chat is used. For example, a chatId of "  " with a taskId set uses the task's chat,
// because the blank id trims to empty.
QString ChatView::effectiveChatIdFor(const AppState &appState, const std::optional<QString> &chatId,
                                     const std::optional<QString> &taskId)
{
    const QString given = trimmedOrEmpty(chatId);
    if (!given.isEmpty())
        return given;
    if (taskId) {
        const auto task = appState.tasks().constFind(*taskId);
        return task == appState.tasks().constEnd() ? QString() : trimmedOrEmpty(task->chatId());
    }
    return appState.selectedChatId();
}

// MARK: - Layout

void ChatView::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The navigation bar is built only when asked for; otherwise m_navigationBar stays null.
    if (m_showNavBar) {
        m_navigationBar = new ChatNavigationBar(this);
        connect(m_navigationBar, &ChatNavigationBar::backRequested, this,
                [this] { m_appState.setSelectedTab(m_appState.previousTab()); });
        connect(m_navigationBar, &ChatNavigationBar::inviteRequested, this, &ChatView::toggleMembersPopover);
        column->addWidget(m_navigationBar);
    }

    m_conversationArea = new QWidget(this);
    m_conversationArea->setObjectName(u"ChatConversationArea"_s);
    auto *areaLayout = new QVBoxLayout(m_conversationArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);

    m_scrollArea = new QScrollArea(m_conversationArea);
    m_scrollArea->setObjectName(u"ChatScrollArea"_s);
    m_scrollArea->setAccessibleName(u"Messages"_s);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both bars are hidden, but the vertical one still holds the position. All following,
    // restoring and filling below works through its value and range.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // The viewport filter lets clicks end field edits and lets resizes update the timeline's
    // viewed band; see eventFilter.
    m_scrollArea->viewport()->installEventFilter(this);
    areaLayout->addWidget(m_scrollArea);

    auto *content = new QWidget;
    content->setObjectName(u"scrollToBottom"_s);
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 10, 16, 10);
    contentLayout->setSpacing(12);

    // A chat without messages (a new one, or one whose history came back
    // empty) says so; the refresh overlay covers the time its history loads.
    m_emptyState = new QLabel(tr("No messages yet"), content);
    m_emptyState->setObjectName(u"ChatEmptyState"_s);
    m_emptyState->setAlignment(Qt::AlignCenter);
    m_emptyState->setMinimumHeight(320);
    m_emptyState->setStyleSheet(u"color: rgba(235, 235, 245, 122); font-size: 14px;"_s);
    contentLayout->addWidget(m_emptyState);

    m_timeline = new ChatTimelineView(m_appState, content);
    // Seeded with the current edit, so that the timeline starts in agreement with
    // m_editingFieldId.
    m_timeline->setEditingFieldId(m_editingFieldId);
    contentLayout->addWidget(m_timeline);

    // The bubble shows or hides itself with the plan's text; the screen
    // shows it only while planning runs, through a host of its own.
    m_planningHost = new QWidget(content);
    auto *planningLayout = new QVBoxLayout(m_planningHost);
    planningLayout->setContentsMargins(0, 0, 0, 0);
    m_planningBubble = new PlanningBubble(m_appState, m_planningHost);
    planningLayout->addWidget(m_planningBubble);
    contentLayout->addWidget(m_planningHost);
    m_cookingIndicator = new LoadingSpinner(m_appState, content);
    contentLayout->addWidget(m_cookingIndicator, 0, Qt::AlignLeft);
    contentLayout->addStretch();
    m_scrollArea->setWidget(content);

    // Single-shot and restarted on each request, so several requests within scrollDelayMs collapse
    // into one scrollToBottom.
    m_scrollToBottomTimer = new QTimer(this);
    m_scrollToBottomTimer->setSingleShot(true);
    connect(m_scrollToBottomTimer, &QTimer::timeout, this, &ChatView::scrollToBottom);

    // A reader at the bottom stays there as rows arrive or grow; one who
    // scrolled up keeps their place. Nearing the top of what is built asks
    // the timeline for the entries above.
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // Being within followBottomSlackPx of the end counts as being at the bottom. With a
        // maximum of 1000, any value from 1000 minus the slack up to 1000 keeps following.
        m_followsBottom = bar->maximum() - value <= followBottomSlackPx;
        showTimelineNearView();
        fillAboveViewport();
    });
    // A growing transcript moves the maximum, and a follower is pinned to the new end.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followsBottom)
            bar->setValue(maximum);
    });
    // Records the distance from the bottom before rows are inserted above, only if none is already
    // pending. onTimelineLaidOut can then keep the same rows in view. For example, a maximum of
    // 800 and a value of 500 give 300. After 400 px are added above, the new maximum of 1200
    // restores the value 900.
    connect(m_timeline, &ChatTimelineView::aboutToInsertAbove, this, [this, bar] {
        if (!m_followsBottom && !m_distanceFromBottom)
            m_distanceFromBottom = bar->maximum() - bar->value();
    });
    connect(m_timeline, &ChatTimelineView::laidOut, this, &ChatView::onTimelineLaidOut);

    // Over the transcript while it is refreshed: the rows stay visible.
    m_refreshOverlay = new QWidget(m_conversationArea);
    m_refreshOverlay->setObjectName(u"ChatRefreshOverlay"_s);
    // The overlay lets mouse events through, so the transcript underneath still scrolls and takes
    // clicks while it refreshes.
    m_refreshOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *overlayLayout = new QVBoxLayout(m_refreshOverlay);
    overlayLayout->setContentsMargins(24, 24, 24, 24);
    overlayLayout->setSpacing(12);
    overlayLayout->addStretch();
    overlayLayout->addWidget(new ProgressSpinner(1.2, m_refreshOverlay), 0, Qt::AlignHCenter);
    auto *refreshing = new QLabel(u"Refreshing chat…"_s, m_refreshOverlay);
    refreshing->setTextFormat(Qt::PlainText);
    refreshing->setStyleSheet(u"color: white; background: transparent;"_s);
    overlayLayout->addWidget(refreshing, 0, Qt::AlignHCenter);
    overlayLayout->addStretch();
    m_refreshOverlay->hide();
    m_refreshFade = new FadeTransition(m_refreshOverlay);
    // The overlay is in no layout, so this filter keeps it sized to the conversation area.
    m_conversationArea->installEventFilter(this);

    column->addWidget(m_conversationArea, 1);

    m_inputBar = new ChatInputBar(*m_queue, this);
    // The attachment list in the signal is ignored, because sendMessage reads the files from the
    // shared queue instead.
    connect(m_inputBar, &ChatInputBar::sendRequested, this,
            [this](const QString &text, const QList<UploadedDocument *> &) { onSendRequested(text); });
    connect(m_inputBar, &ChatInputBar::textEdited, this, [this](const QString &text, int cursorPosition) {
        // The cursor position is kept for insertAppMention, which inserts at that point.
        m_cursorPosition = cursorPosition;
        m_state->setMessageText(text);
        handleTextChange(text, cursorPosition);
    });
    // Availability is read once here, when the bar is built.
    m_inputBar->setVoiceInputAvailable(m_audioRecorder->isAvailable());
    connect(m_inputBar, &ChatInputBar::voiceInputRequested, this, &ChatView::toggleVoiceInput);
    connect(m_audioRecorder, &ChatAudioRecorder::isRecordingChanged, this,
            [this] { m_inputBar->setRecording(m_audioRecorder->isRecording()); });
    connect(m_audioRecorder, &ChatAudioRecorder::transcribedTextChanged, this, &ChatView::takeDictation);
    connect(m_audioRecorder, &ChatAudioRecorder::inputFailed, m_inputBar, &ChatInputBar::setVoiceNotice);
    column->addWidget(new RefusedFilesNotice(*m_queue, this));
    column->addWidget(m_inputBar);

    // The drop overlay is a free child of the whole view and is sized in resizeEvent and
    // setDraggingOver.
    m_dropOverlay = new DragAndDropOverlay(this);
    m_dropOverlay->hide();
    m_dropFade = new FadeTransition(m_dropOverlay);
}

void ChatView::connectStore()
{
    // A change here may mean that the store now holds a different transcript object, so the view
    // re-subscribes rather than only refreshing.
    connect(&m_appState, &AppState::chatMessagesChanged, this, &ChatView::followTranscript);
    connect(&m_appState, &AppState::chatEventItemsChanged, m_timeline, &ChatTimelineView::scheduleRefresh);
    connect(&m_appState, &AppState::chatEventItemsChanged, this, &ChatView::refreshStatusViews);
    connect(&m_appState, &AppState::isChatLoadingChanged, this, &ChatView::refreshStatusViews);
    connect(&m_appState, &AppState::isProcessingChanged, this, [this] {
        refreshStatusViews();
        syncComposer();
    });
    connect(&m_appState, &AppState::isPlanningChanged, this, &ChatView::refreshStatusViews);
    connect(&m_appState, &AppState::selectedChatIdChanged, this, [this] {
        // Selection changes count only after the first appearance and while the view is visible. A
        // hidden view catches up through handleChatInitialization when it is shown again.
        if (m_appeared && isVisible())
            handleChatIdChange(m_appState.selectedChatId());
    });

    connect(m_state, &ChatConversationState::showCookingMessageChanged, this, [this] {
        refreshStatusViews();
        syncComposer();
    });
    connect(m_state, &ChatConversationState::isUploadingDocumentsChanged, this, &ChatView::syncComposer);
    connect(m_state, &ChatConversationState::messageTextChanged, this, [this] {
        // Writes the state's text back to the bar only when the two differ. Text typed in the bar,
        // which already matches, is not written back onto itself.
        if (m_inputBar->messageText() != m_state->messageText())
            m_inputBar->setMessageText(m_state->messageText());
    });
    connect(m_sender, &ChatMessageSender::messageFailed, this,
            [this](const QString &, const QString &, const QList<ChatMessageSender::Attachment> &attachments) {
                onMessageFailed(attachments);
            });
}

// The store swaps the transcript when another chat becomes active; single
// rows are announced by the transcript itself.
void ChatView::followTranscript()
{
    ChatTranscript *transcript = m_appState.chatMessages();
    // Re-subscribes only when the object itself changed, so the same transcript announced again is
    // never connected twice.
    if (m_followedTranscript != transcript) {
        if (m_followedTranscript)
            disconnect(m_followedTranscript, nullptr, this, nullptr);
        m_followedTranscript = transcript;
        // Another chat opens at its end.
        m_followsBottom = true;
        if (transcript) {
            connect(transcript, &ChatTranscript::rowAppended, this, &ChatView::onRowCountChanged);
            connect(transcript, &ChatTranscript::rowsReset, this, &ChatView::onRowCountChanged);
            connect(transcript, &ChatTranscript::rowRemoved, this, &ChatView::onRowCountChanged);
        }
    }
    // Runs even when the transcript is unchanged, so the count and status views catch up.
    onRowCountChanged();
    refreshStatusViews();
}

void ChatView::onRowCountChanged()
{
    // The timeline refresh is scheduled on every call. The status and cooking checks run only when
    // the count actually changed. Going from zero to some rows, as when a chat's history arrives,
    // also scrolls to the end.
    const qsizetype oldCount = m_rowCount;
    m_rowCount = rowCount();
    m_timeline->scheduleRefresh();
    if (oldCount == m_rowCount)
        return;
    refreshStatusViews();
    handleMessageCountChange(oldCount, m_rowCount);
    if (oldCount == 0 && m_rowCount > 0)
        scrollToBottomLater();
}

qsizetype ChatView::rowCount() const
{
    return m_appState.chatMessages() ? m_appState.chatMessages()->size() : 0;
}

void ChatView::refreshStatusViews()
{
    // hasRows means that a transcript object exists, not that it has rows. The empty label uses
    // the row count instead and shows only when there are no rows, no event items and no load
    // running.
    const bool hasRows = m_appState.chatMessages() != nullptr;
    m_emptyState->setVisible(rowCount() == 0 && m_appState.chatEventItems().isEmpty() && !m_appState.isChatLoading());
    m_timeline->setVisible(hasRows);
    m_planningHost->setVisible(hasRows && m_appState.isPlanning());
    // Planning wins: the cooking indicator hides while the planning bubble shows.
    m_cookingIndicator->setVisible(hasRows && (m_state->showCookingMessage() || m_appState.isProcessing())
                                   && !m_appState.isPlanning());
    const bool refreshing = hasRows && m_appState.isChatLoading();
    if (refreshing) {
        // The overlay sits outside any layout, so it is sized and raised before fading in.
        m_refreshOverlay->setGeometry(m_conversationArea->rect());
        m_refreshOverlay->raise();
    }
    m_refreshFade->setShown(refreshing);
}

void ChatView::syncComposer()
{
    m_inputBar->setCooking(m_state->showCookingMessage());
    m_inputBar->setProcessing(m_appState.isProcessing());
    m_inputBar->setUploadingDocuments(m_state->isUploadingDocuments());
}

bool ChatView::isShowingEmptyState() const
{
    // isVisibleTo(this) reports visibility relative to the view, so these queries answer even
    // while the view itself is hidden.
    return m_emptyState->isVisibleTo(this);
}

bool ChatView::isShowingRefreshOverlay() const
{
    return m_refreshFade->isShown();
}

bool ChatView::isShowingCookingIndicator() const
{
    return m_cookingIndicator->isVisibleTo(this);
}

bool ChatView::isShowingPlanningBubble() const
{
    return m_planningHost->isVisibleTo(this);
}

void ChatView::setEditingFieldId(const std::optional<QString> &fieldId)
{
    // Equal ids are ignored, so the timeline is told only of real changes.
    if (m_editingFieldId == fieldId)
        return;
    m_editingFieldId = fieldId;
    m_timeline->setEditingFieldId(fieldId);
}

// MARK: - Appearance and the chat on screen

void ChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system. Only shows made by the program count as
    // appearing and reload the chat.
    if (event->spontaneous())
        return;
    m_appeared = true;
    handleScrollViewAppear();
    // Opening a chat is an invitation to type.
    m_inputBar->textField()->setFocus(Qt::OtherFocusReason);
}

void ChatView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The same rule as in showEvent applies: only hiding the view itself, not the window, ends
    // cooking.
    if (!event->spontaneous())
        handleDisappear();
}

void ChatView::handleScrollViewAppear()
{
    const QString lead = u"🔍 ChatView.handleScrollViewAppear - "_s;
    KLOG_INFO(Chat, lead + u"effectiveChatId: "_s + effectiveChatId());
    KLOG_INFO(Chat, lead + u"chatId: "_s + orNil(trimmedOrEmpty(m_chatId)));
    KLOG_INFO(Chat, lead + u"appState.selectedChatId: "_s + m_appState.selectedChatId());
    KLOG_INFO(Chat, lead + u"taskId: "_s + orNil(m_taskId.value_or(QString())));
    // Apps and members load asynchronously. Initialization then sets or clears the active chat
    // before checkForRecentActivity inspects whatever transcript it leaves.
    loadAvailableApps();
    loadChatMembers();
    handleChatInitialization();
    checkForRecentActivity();
    scrollToBottomLater();
}

void ChatView::handleChatInitialization()
{
    const QString chatId = effectiveChatId();
    // An empty id means there is nothing to show yet, for example a task whose chat is not yet
    // known.
    if (chatId.isEmpty()) {
        KLOG_DEBUG(Chat, u"handleChatInitialization: waiting for chat ID"_s);
        // The active chat is cleared only when nothing is cooking or processing. Otherwise the
        // message the user just sent stays on screen until a real id arrives.
        if (!m_state->showCookingMessage() && !m_appState.isProcessing()) {
            KLOG_INFO(Chat, u"🧹 Clearing chat state while waiting for real chat ID"_s);
            m_appState.clearActiveChat();
        } else {
            KLOG_INFO(Chat, u"🔒 Preserving optimistic user message during initialization"_s);
        }
        if (m_appState.isPlanning() || !m_appState.planningText().isEmpty()) {
            m_appState.setIsPlanning(false);
            m_appState.setPlanningText(QString());
        }
        m_appState.setActiveChat(std::nullopt);
        m_state->setCurrentlyLoadedChatId(QString());
        return;
    }
    // Ids that are not UUID text are left alone, and the view waits for a later change.
    if (!isUuidText(chatId)) {
        KLOG_DEBUG(Chat, u"handleChatInitialization: non-UUID chat id "_s + chatId + u" - waiting"_s);
        return;
    }

    KLOG_DEBUG(Chat, u"handleChatInitialization start for chat: "_s + chatId);
    // While cooking, the rows on screen include the user's latest message. Reinitializing would
    // reset them, so the call returns before touching the active chat.
    if (m_state->showCookingMessage()) {
        KLOG_INFO(Chat, u"⏳ BLOCKING init - cooking message is showing, preserving %1 messages"_s.arg(rowCount()));
        return;
    }
    m_state->setCurrentlyLoadedChatId(chatId);
    m_appState.setActiveChat(chatId);
    const QList<ChatBubbleDataPtr> cached = m_appState.cachedMessages(chatId);
    KLOG_INFO(Chat, u"🔄 Initializing chat %1, current messages: %2"_s.arg(chatId).arg(rowCount()));
    m_appState.setIsPlanning(false);
    m_appState.setPlanningText(QString());
    // Cached rows are used as they are. Only a chat without a cache fetches its history here.
    if (!cached.isEmpty())
        KLOG_INFO(Chat, u"📦 Using cached messages for chat %1 (%2 messages)"_s.arg(chatId).arg(cached.size()));
    else
        m_historyLoader->fetchChatMessages(false);

    KLOG_INFO(Chat, u"Updating SSE topics for chat: "_s + chatId);
    m_appState.registerKnownChat(chatId);

    // A pending auto-send is sent after autoSendDelayMs. The QPointer drops it if the view is gone
    // by then. The store's copy is cleared only after sending, so it survives a view that dies
    // first.
    if (const std::optional<QString> message = m_appState.autoSendMessage()) {
        QPointer<ChatView> self(this);
        QTimer::singleShot(autoSendDelayMs, this, [self, text = *message] {
            if (!self)
                return;
            self->m_state->setMessageText(text);
            self->sendMessage();
            self->m_appState.setAutoSendMessage(std::nullopt);
        });
    }
    KLOG_DEBUG(Chat, u"handleChatInitialization completed for chat: "_s + chatId);
}

void ChatView::handleChatIdChange(const QString &newChatId)
{
    // Only the chat tab's screen follows the selected chat (a blank given
    // chat counts as none).
    if (m_taskId || !trimmedOrEmpty(m_chatId).isEmpty())
        return;
    KLOG_INFO(Chat, u"Chat ID changed to: "_s + newChatId);
    if (!isUuidText(newChatId))
        return;
    // While cooking, the active chat moves and its history is fetched. The loaded chat id and the
    // planning state are left as they are, unlike in a full initialization.
    if (!m_state->showCookingMessage()) {
        handleChatInitialization();
        return;
    }
    KLOG_INFO(Chat, u"🔒 Chat ID changed while cooking - preserving messages"_s);
    m_appState.setActiveChat(newChatId);
    m_historyLoader->fetchChatMessages(false);
}

void ChatView::checkForRecentActivity()
{
    // The reference time is the last row if the user sent it, or else, with no transcript, the
    // task's creation time. A moment under 60 s old shows cooking for the rest of that minute. For
    // example, a user message 20.4 s old starts a timer of llround(39.6 × 1000) = 39600 ms.
    std::optional<QDateTime> since;
    QString lead;
    if (const ChatTranscript *rows = m_appState.chatMessages()) {
        // An empty transcript, or one ending in a reply, means nothing is awaited.
        if (rows->isEmpty() || !rows->rows().constLast()->isFromUser())
            return;
        since = rows->rows().constLast()->timestamp();
        lead = u"🍳 Recent user message detected ("_s;
    } else if (m_taskId) {
        const auto task = m_appState.tasks().constFind(*m_taskId);
        if (task == m_appState.tasks().constEnd() || !task->createdAt())
            return;
        since = DateUtils::parseTimestampFromDB(task->createdAt());
        lead = u"🍳 New task detected (created "_s;
    }
    if (!since || !since->isValid())
        return;
    const double age = since->msecsTo(now()) / 1000.0;
    // Ages that are negative, meaning a timestamp ahead of the clock, are ignored, as are ages of
    // a minute or more.
    if (age < 0 || age >= 60)
        return;
    const double remaining = 60 - age;
    KLOG_INFO(Chat, lead + u"%1s ago), showing cooking message for %2s"_s.arg(qint64(age)).arg(qint64(remaining)));
    m_state->startCookingTimer(std::chrono::milliseconds(qint64(std::llround(remaining * 1000))));
}

void ChatView::handleMessageCountChange(qsizetype oldCount, qsizetype newCount)
{
    const ChatTranscript *rows = m_appState.chatMessages();
    if (!rows)
        return;
    // Cooking ends once the count grows and the newest row is not the user's, that is, a reply
    // arrived.
    if (m_state->showCookingMessage() && newCount > oldCount && !rows->isEmpty()
        && !rows->rows().constLast()->isFromUser())
        m_state->endCooking();
}

void ChatView::handleDisappear()
{
    // Leaving stops cooking. On return, checkForRecentActivity recomputes it from the timestamps.
    m_state->endCooking();
}

QDateTime ChatView::now() const
{
    return m_clock();
}

// MARK: - Mentions' sources and members

void ChatView::loadAvailableApps()
{
    m_appState.ensureAvailableAppsLoaded(false, [](const QList<AppItem> &apps) {
        KLOG_INFO(Chat, u"Loaded %1 available apps for mentions (cached/shared)"_s.arg(apps.size()));
    });
}

void ChatView::loadChatMembers()
{
    const QString chatId = effectiveChatId();
    if (chatId.isEmpty())
        return;
    QPointer<ChatView> self(this);
    // The reply may come after the view is gone, and the QPointer check drops it then. A failure
    // leaves the previous member list in place.
    ChatRoutes::getChatMembers(chatId, [self](const BackendResult<ChatMembersResponse> &result) {
        if (!self)
            return;
        if (!result.isSuccess()) {
            KLOG_ERROR(Chat, u"Failed to load chat members: "_s + result.errorDescription());
            return;
        }
        self->m_chatMembers = result.value().members;
        KLOG_INFO(Chat, u"Loaded %1 chat members for mentions"_s.arg(self->m_chatMembers.size()));
    });
}

ChatMembersPopover *ChatView::membersPopover() const
{
    return m_membersPopover;
}

void ChatView::toggleMembersPopover()
{
    // Works as a toggle: a press while the popover is open closes it.
    if (m_membersPopover) {
        m_membersPopover->close();
        return;
    }
    m_membersPopover = ChatMembersPopover::forChat(m_appState, effectiveChatId(), this, m_membersServices);
    // An invite may have added someone to mention.
    connect(m_membersPopover, &ChatMembersPopover::closed, this, &ChatView::loadChatMembers);
    // Anchored to the navigation bar's invite button, so this path needs the bar to have been
    // built.
    m_membersPopover->popUpUnder(m_navigationBar->inviteButton());
}

// MARK: - Mentions

AppSuggestion ChatView::personSuggestion(const ChatMembersResponse::MemberData &member)
{
    // Members are offered in the same shape as apps. The handle is the part before the first @,
    // and the whole email is used when there is no @. For example, "Dev.Ops" before the @ gives
    // the mentionText "dev.ops". A fresh id is made on each call.
    AppSuggestion suggestion;
    suggestion.id = QUuid::createUuid();
    const qsizetype at = member.email.indexOf(u'@');
    suggestion.appName = at < 0 ? member.email : member.email.left(at);
    suggestion.displayName = member.name;
    suggestion.isConnected = true;
    suggestion.mentionText = suggestion.appName.toLower();
    suggestion.iconUrl = member.avatarUrl;
    suggestion.appId = member.userId;
    suggestion.isPerson = true;
    return suggestion;
}

void ChatView::handleTextChange(const QString &text, int position)
{
    // The parser decides from the text and the cursor whether a mention is being typed, and gives
    // the query to match.
    const AppMentionParser::SuggestionQuery mention = AppMentionParser::shouldShowSuggestions(text, position);
    if (!mention.show) {
        hideAppSuggestions();
        return;
    }
    const std::optional<User> &user = m_appState.currentUser();
    showAppSuggestions(
        mentionSuggestions(mention.query, m_chatMembers, user ? user->userId() : std::nullopt, m_appState.availableApps()));
}

QList<AppSuggestion> ChatView::mentionSuggestions(const QString &query,
                                                  const QList<ChatMembersResponse::MemberData> &members,
                                                  const std::optional<QString> &myId, const QList<AppItem> &apps)
{
    // People come first, then apps. The current user is skipped. A member matches when the
    // lower-cased query occurs in their name or email, and an empty query matches every other
    // member.
    const QString lowered = query.toLower();
    QList<AppSuggestion> suggestions;
    for (const ChatMembersResponse::MemberData &member : members) {
        if (myId && member.userId == *myId)
            continue;
        if (!lowered.isEmpty() && !member.name.toLower().contains(lowered) && !member.email.toLower().contains(lowered))
            continue;
        suggestions.append(personSuggestion(member));
    }
    suggestions += AppMentionParser::filterApps(apps, query, true);
    return suggestions;
}

AppMentionSuggestionView *ChatView::suggestionView() const
{
    return m_suggestionView;
}

void ChatView::insertAppMention(const AppSuggestion &suggestion)
{
    // Uses the stored cursor position and the lower-cased appName, the same handle
    // personSuggestion puts in mentionText.
    const AppMentionParser::Insertion insertion =
        AppMentionParser::insertMention(suggestion.appName.toLower(), m_state->messageText(), m_cursorPosition);
    m_state->setMessageText(insertion.text);
    m_cursorPosition = insertion.cursorPosition;
    m_inputBar->setCursorPosition(insertion.cursorPosition);
    hideAppSuggestions();
    m_inputBar->textField()->setFocus(Qt::OtherFocusReason);
}

void ChatView::showAppSuggestions(const QList<AppSuggestion> &suggestions)
{
    // A word that matches nothing opens no list: an invisible one would
    // still hold Return back from sending.
    if (suggestions.isEmpty()) {
        hideAppSuggestions();
        return;
    }
    m_showAppSuggestions = true;
    m_appSuggestions = suggestions;
    // The open state is mirrored into QSettings under showingAppSuggestions.
    QSettings().setValue(u"showingAppSuggestions"_s, true);
    m_inputBar->setSuggestionsShown(true);
    // The open list keeps its highlight while typing narrows it.
    if (m_suggestionView) {
        m_suggestionView->setSuggestions(suggestions);
    } else {
        m_suggestionView = new AppMentionSuggestionView(
            m_appState, suggestions, [this](const AppSuggestion &chosen) { insertAppMention(chosen); },
            [this] { dismissAppSuggestions(); }, this);
    }
    placeSuggestionView();
    m_suggestionView->show();
    m_suggestionView->raise();
}

void ChatView::hideAppSuggestions()
{
    const bool wasShown = m_showAppSuggestions;
    closeSuggestionList();
    // Writes false only when the list was open or the stored flag is still true, which avoids a
    // settings write on every keystroke that has no mention.
    if (wasShown || QSettings().value(u"showingAppSuggestions"_s).toBool())
        QSettings().setValue(u"showingAppSuggestions"_s, false);
}

// Escape: the list goes until the next keystroke reopens it; the stored flag
// is left to the next text change.
void ChatView::dismissAppSuggestions()
{
    closeSuggestionList();
}

void ChatView::closeSuggestionList()
{
    m_showAppSuggestions = false;
    m_appSuggestions.clear();
    m_inputBar->setSuggestionsShown(false);
    if (m_suggestionView) {
        m_suggestionView->hide();
        // deleteLater rather than delete, because this can run from within the suggestion view's
        // own choose or dismiss callbacks.
        m_suggestionView->deleteLater();
        m_suggestionView = nullptr;
    }
}

// Above the composer row, indented past its first controls; the panel is
// at most its own width and never wider than the screen allows.
void ChatView::placeSuggestionView()
{
    if (!m_suggestionView)
        return;
    const QMargins shadow = AppMentionSuggestionView::shadowMargins;
    const int left = 16 + 54;
    // The card is the view's width minus the left offset and a 16 px right margin, clamped to the
    // range 0 to maximumWidth. For example, a 500 px view gives 500 − 70 − 16 = 414, unless the
    // maximum is smaller.
    const int cardWidth = std::clamp(width() - left - 16, 0, int(AppMentionSuggestionView::maximumWidth));
    m_suggestionView->card()->setFixedWidth(cardWidth);
    m_suggestionView->adjustSize();
    // The card's bottom sits 4 px below the input bar's top, and the shadow margin is added back
    // so that the visible card lines up. The result is clamped so the panel never goes above the
    // view's top.
    const int bottom = m_inputBar->geometry().top() + 4;
    m_suggestionView->move(left - shadow.left(),
                           std::max(0, bottom - m_suggestionView->height() + shadow.bottom()));
}

// MARK: - Dictation

void ChatView::toggleVoiceInput()
{
    // A press while the microphone is still opening does nothing.
    if (m_state->showCookingMessage() || m_audioRecorder->isStarting())
        return;
    if (m_audioRecorder->isRecording()) {
        m_audioRecorder->stopRecording();
        return;
    }
    // The text from before recording is remembered, so that each update rewrites only the dictated
    // part after it.
    m_recordingBaseText = m_state->messageText();
    m_audioRecorder->startRecording();
}

// Each update replaces the dictated tail after the text typed before it.
void ChatView::takeDictation()
{
    const QString &transcript = m_audioRecorder->transcribedText();
    if (!transcript.isEmpty()) {
        m_state->setMessageText(ChatInputBar::dictatedText(m_recordingBaseText, transcript));
        return;
    }
    // The recorder clears its text once a finished dictation is settled.
    if (!m_audioRecorder->isRecording())
        m_recordingBaseText.clear();
}

// MARK: - Sending

void ChatView::onSendRequested(const QString &text)
{
    // The bar's text becomes the state's text before sending, because the sender reads the message
    // from the state.
    m_state->setMessageText(text);
    // A refused message keeps its text and files in the composer.
    if (!sendMessage())
        m_inputBar->rejectSend();
}

bool ChatView::sendMessage()
{
    // Attachments are taken from the queue as id and URL pairs. The queue is cleared only when the
    // sender accepts, so a refused send keeps its files. Returns whether the sender accepted.
    QList<ChatMessageSender::Attachment> attachments;
    for (const UploadedDocument *document : m_queue->documents())
        attachments.append({document->id(), document->url()});
    if (!m_sender->sendMessage(attachments))
        return false;
    m_queue->clear();
    return true;
}

void ChatView::onMessageFailed(const QList<ChatMessageSender::Attachment> &attachments)
{
    // Files that did not go out go back into the queue, beside the text;
    // those whose upload failed say so on their cards. A file that can no
    // longer be attached (gone, or replaced by something that is no regular
    // file) is named over the composer instead.
    QList<AttachmentQueue::RefusedFile> refused;
    for (const ChatMessageSender::Attachment &attachment : attachments) {
        AttachmentQueue::RefusalReason reason = AttachmentQueue::RefusalReason::unreadable;
        // The file is queued again from its URL. The reason starts as unreadable in case the queue
        // sets none.
        UploadedDocument *document = m_queue->processDocument(attachment.fileUrl, &reason);
        if (!document) {
            refused.append({attachment.fileUrl.fileName(), reason});
            continue;
        }
        // Files without an upload error go back as plain queued documents.
        if (!attachment.uploadError)
            continue;
        document->setErrorMessage(attachment.uploadError);
        document->setUploadStatus(UploadedDocument::UploadStatus::failed);
    }
    if (!refused.isEmpty())
        m_queue->setRefusedFiles(refused);
}

// MARK: - Scrolling

void ChatView::scrollToBottomLater()
{
    m_scrollToBottomTimer->start(scrollDelayMs);
}

void ChatView::scrollToBottom()
{
    // The timeline and layouts are settled synchronously first, so that the maximum covers every
    // row before the jump to it.
    m_timeline->refreshNow();
    if (QWidget *content = m_scrollArea->widget()) {
        content->layout()->activate();
        content->adjustSize();
    }
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    m_followsBottom = true;
    bar->setValue(bar->maximum());
}

bool ChatView::isSettled() const
{
    // Settled means no layout is pending in the timeline and no delayed scroll is queued.
    return m_timeline->isSettled() && !m_scrollToBottomTimer->isActive();
}

void ChatView::onTimelineLaidOut()
{
    // The scroll range is brought up to date now, not in a later turn, so
    // the position is set before anything is painted.
    if (m_timeline->isVisible()) {
        m_timeline->layout()->activate();
        if (QWidget *content = m_scrollArea->widget())
            content->layout()->activate();
        // Sent directly, not posted, so that the scroll area resizes its content and range in this
        // turn.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_scrollArea, &request);
    }
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    // A saved distance is used once, since std::exchange clears it, and only for a reader who is
    // not following. A follower goes to the new end instead.
    if (const std::optional<int> distance = std::exchange(m_distanceFromBottom, std::nullopt); distance && !m_followsBottom)
        bar->setValue(bar->maximum() - *distance);
    else if (m_followsBottom)
        bar->setValue(bar->maximum());
    showTimelineNearView();
    fillAboveViewport();
}

void ChatView::showTimelineNearView()
{
    QWidget *viewport = m_scrollArea->viewport();
    // The viewport's top is mapped into timeline coordinates, and the visible band is handed to
    // the timeline.
    const int top = m_timeline->mapFrom(viewport, QPoint(0, 0)).y();
    m_timeline->setViewedArea(top, top + viewport->height());
}

void ChatView::fillAboveViewport()
{
    // What is on screen plus one screen above it gets built.
    if (!m_timeline->isVisible() || !m_timeline->canBuildEarlier())
        return;
    // For example, with a viewport 600 px high, a scroll value of 450 is within one screen of the
    // top, so earlier rows are built; a value of 650 is not.
    if (m_scrollArea->verticalScrollBar()->value() < m_scrollArea->viewport()->height())
        m_timeline->buildEarlier();
}

// MARK: - Events

void ChatView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Only the standalone screen with its own navigation bar paints a rounded backing tinted by
    // the theme.
    if (!m_showNavBar)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgbF(0.18f, 0.16f, 0.14f);
    fill.setAlphaF(float(ThemeManager::shared().colors().backgroundOpacity));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, fill);
}

void ChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_dropOverlay->setGeometry(rect());
    placeSuggestionView();
}

bool ChatView::eventFilter(QObject *watched, QEvent *event)
{
    // The refresh overlay is in no layout, so it follows the area's size here.
    if (watched == m_conversationArea && event->type() == QEvent::Resize)
        m_refreshOverlay->setGeometry(m_conversationArea->rect());
    // A click anywhere in the conversation, empty space included, ends an edit.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::MouseButtonPress)
        setEditingFieldId(std::nullopt);
    // A resized viewport changes the visible band the timeline was told about.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        showTimelineNearView();
    return QWidget::eventFilter(watched, event);
}

void ChatView::setDraggingOver(bool dragging)
{
    // Repeated enter or leave events with the same state do not restart the fade.
    if (m_isDraggingOver == dragging)
        return;
    m_isDraggingOver = dragging;
    if (dragging) {
        m_dropOverlay->setGeometry(rect());
        m_dropOverlay->raise();
    }
    m_dropFade->setShown(dragging);
}

void ChatView::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags without file URLs are not accepted and show no overlay.
    if (!AttachmentQueue::hasFileUrls(event->mimeData()))
        return;
    event->acceptProposedAction();
    setDraggingOver(true);
}

void ChatView::dragMoveEvent(QDragMoveEvent *event)
{
    if (AttachmentQueue::hasFileUrls(event->mimeData()))
        event->acceptProposedAction();
}

void ChatView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    setDraggingOver(false);
}

void ChatView::dropEvent(QDropEvent *event)
{
    // The overlay hides whether or not the queue takes the drop, and the action is accepted only
    // if it does.
    setDraggingOver(false);
    if (m_queue->handleDrop(event->mimeData()))
        event->acceptProposedAction();
}
