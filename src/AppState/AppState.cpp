/*
 * Implements the store that every screen observes. Navigation, the selected chat id and the
 * current user are kept here; the constructor builds the task store, flags, apps loader and icon
 * loader as children, then the chat store and the event stream. It wires the stream's topics to
 * the chats and the stream's events back into the chat and task stores, and re-emits each part's
 * change signals as this object's own, so a screen connects to one object. Most public methods
 * only forward to a part. Machine commands from the stream leave as a signal for the shell.
 */
#include "AppState/AppState.h"

#include "AppState/AppIconLoader.h"
#include "AppState/AvailableAppsLoader.h"
#include "AppState/LiveEventStream.h"

#include "API/Backend/SSE/UnifiedSSEManager.h"
#include "API/Database/SupabaseService.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/SharedInstance.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

AppState &AppState::shared()
{
    // An instance registered with SharedInstance wins. Otherwise one is made lazily under the
    // application object. The QPointer turns null when that object is destroyed, so a later call
    // builds a fresh store rather than returning a dangling one.
    if (AppState *owned = SharedInstance<AppState>::owned())
        return *owned;
    // Without the shell, owned by the application object, so it goes before
    // the event loop does.
    static QPointer<AppState> unowned;
    if (!unowned)
        unowned = new AppState(QCoreApplication::instance());
    return *unowned;
}

AppState::AppState(QObject *parent)
    : AppState(Services(), parent)
{
}

// The listed members are built in declaration order. The chat store and the stream come in the
// body because their callbacks capture `this` and read members at call time.
AppState::AppState(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_tasks(new TaskStore(this))
    , m_flags(new ScreenFlags(this))
    , m_appsLoader(new AvailableAppsLoader(this))
    , m_iconLoader(new AppIconLoader(this))
{
    ChatStore::Services chatServices;
    chatServices.clock = m_services.clock;
    // Read each time the chat store asks, so a later sign-in or sign-out is seen without rewiring.
    // It gives nullopt while no user is set.
    chatServices.currentUserId = [this] { return m_currentUser ? m_currentUser->userId() : std::nullopt; };
    chatServices.timers = m_services.timers;
    m_chats = new ChatStore(std::move(chatServices), this);
    // The stream asks for its topics and its account service on demand: the topics come from the
    // chat store's current list, and the account comes through account(), so an empty
    // Services.account still resolves to the shared service.
    m_stream = new LiveEventStream([this] { return m_chats->currentTopics(); }, [this]() -> SupabaseService & {
        return account();
    }, this);

    // Keeps the subscription following the chats: each time the tracked topics change, the stream
    // resubscribes to the new list.
    connect(m_chats, &ChatStore::topicsChanged, m_stream, &LiveEventStream::syncTopics);
    connect(m_stream, &LiveEventStream::chatEventReceived, m_chats, &ChatStore::handleChatSSEEvent);
    // Chat events go straight to the chat store through the connection above; only the remaining
    // kinds reach handleSSEEvent.
    connect(m_stream, &LiveEventStream::eventReceived, this, &AppState::handleSSEEvent);
    forwardPartSignals();
}

AppState::~AppState()
{
    // Stops the apps loader's periodic refresh before the children are torn down with this object.
    m_appsLoader->stopRefreshLoop();
}

void AppState::forwardPartSignals()
{
    connect(m_chats, &ChatStore::chatMessagesChanged, this, &AppState::chatMessagesChanged);
    connect(m_chats, &ChatStore::isChatLoadingChanged, this, &AppState::isChatLoadingChanged);
    connect(m_chats, &ChatStore::chatEventItemsChanged, this, &AppState::chatEventItemsChanged);
    connect(m_chats, &ChatStore::expandedToolThinkingChanged, this, &AppState::expandedToolThinkingChanged);
    connect(m_chats, &ChatStore::isProcessingChanged, this, &AppState::isProcessingChanged);
    connect(m_chats, &ChatStore::processingStartTimeChanged, this, &AppState::processingStartTimeChanged);

    connect(m_tasks, &TaskStore::tasksChanged, this, &AppState::tasksChanged);
    connect(m_tasks, &TaskStore::taskChanged, this, &AppState::taskChanged);
    connect(m_tasks, &TaskStore::listedTaskIdsChanged, this, &AppState::listedTaskIdsChanged);
    connect(m_tasks, &TaskStore::taskStatusChanged, this, &AppState::taskStatusChanged);
    connect(m_tasks, &TaskStore::taskAddedFirst, this, &AppState::taskAddedFirst);
    connect(m_tasks, &TaskStore::taskReplaced, this, &AppState::taskReplaced);
    connect(m_tasks, &TaskStore::taskStatusUpdatesChanged, this, &AppState::taskStatusUpdatesChanged);
    connect(m_tasks, &TaskStore::projectsChanged, this, &AppState::projectsChanged);
    connect(m_tasks, &TaskStore::selectedProjectChanged, this, &AppState::selectedProjectChanged);
    connect(m_tasks, &TaskStore::pendingTaskForChatChanged, this, &AppState::pendingTaskForChatChanged);

    connect(m_flags, &ScreenFlags::chatViewRefreshIdChanged, this, &AppState::chatViewRefreshIdChanged);
    connect(m_flags, &ScreenFlags::showManageAppsChanged, this, &AppState::showManageAppsChanged);
    connect(m_flags, &ScreenFlags::manageAppsRefreshIdChanged, this, &AppState::manageAppsRefreshIdChanged);
    connect(m_flags, &ScreenFlags::showFeedbackChanged, this, &AppState::showFeedbackChanged);
    connect(m_flags, &ScreenFlags::showCreateProjectModalChanged, this, &AppState::showCreateProjectModalChanged);
    connect(m_flags, &ScreenFlags::showAddMemberModalChanged, this, &AppState::showAddMemberModalChanged);
    connect(m_flags, &ScreenFlags::showBrowserSetupChanged, this, &AppState::showBrowserSetupChanged);
    connect(m_flags, &ScreenFlags::isPlanningChanged, this, &AppState::isPlanningChanged);
    connect(m_flags, &ScreenFlags::planningTextChanged, this, &AppState::planningTextChanged);
    connect(m_flags, &ScreenFlags::isPlanningCollapsedChanged, this, &AppState::isPlanningCollapsedChanged);
    connect(m_flags, &ScreenFlags::autoSendMessageChanged, this, &AppState::autoSendMessageChanged);
    connect(m_flags, &ScreenFlags::chatGroupStatusChanged, this, &AppState::chatGroupStatusChanged);
    connect(m_flags, &ScreenFlags::isMeetingModeChanged, this, &AppState::isMeetingModeChanged);
    connect(m_flags, &ScreenFlags::isScreenRecordingChanged, this, &AppState::isScreenRecordingChanged);
    connect(m_flags, &ScreenFlags::isContinuousRecordingChanged, this, &AppState::isContinuousRecordingChanged);
    connect(m_flags, &ScreenFlags::isAudioRecordingChanged, this, &AppState::isAudioRecordingChanged);

    connect(m_appsLoader, &AvailableAppsLoader::availableAppsChanged, this, &AppState::availableAppsChanged);
}

template <typename T>
bool AppState::assign(T &field, const T &value, void (AppState::*changed)())
{
    // Emits only on a real change and reports it, so a caller can emit a derived signal after it.
    // setSelectedTab and setShowTaskDetail do this for isChatVisible.
    if (field == value)
        return false;
    field = value;
    Q_EMIT(this->*changed)();
    return true;
}

SupabaseService &AppState::account() const
{
    // An injected account service is used when one was given; otherwise the shared one is used.
    return m_services.account ? *m_services.account : SupabaseService::shared();
}

// ---- Navigation ---------------------------------------------------------

void AppState::setSelectedTab(ContentViewTab tab)
{
    // isChatVisible is derived from the tab and showTaskDetail, so it is sampled before and after.
    // For example, going from the chat tab to projects with showTaskDetail false turns it from
    // true to false and emits. With showTaskDetail true it stays true, and nothing is emitted.
    const bool chatWasVisible = isChatVisible();
    if (assign(m_selectedTab, tab, &AppState::selectedTabChanged) && chatWasVisible != isChatVisible())
        Q_EMIT isChatVisibleChanged();
}

void AppState::navigateToTab(ContentViewTab tab)
{
    // Navigating to the current tab changes nothing. Without this return, previousTab would become
    // the current tab and navigateBack would lead nowhere.
    if (tab == m_selectedTab)
        return;
    // The old tab is recorded before the switch, so navigateBack can return to it.
    assign(m_previousTab, m_selectedTab, &AppState::previousTabChanged);
    setSelectedTab(tab);
}

void AppState::navigateBack()
{
    // previousTab is not updated here, so a second navigateBack stays on the same tab instead of
    // toggling.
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
    // An unchanged id neither emits nor schedules a chat switch.
    if (!assign(m_selectedChatId, chatId, &AppState::selectedChatIdChanged))
        return;
    // Deferred like every other change the screens make through the store,
    // so the chat switches right after the assignment, not inside it.
    QTimer::singleShot(0, this, [this, chatId] {
        // An empty id means no chat, so the active chat is cleared.
        setActiveChat(chatId.isEmpty() ? std::nullopt : std::optional<QString>(chatId),
                      ActiveChatSource::selectedChat);
    });
}

void AppState::setCurrentUser(const std::optional<User> &user)
{
    // Always emits, even for an equal user; takeSavedProfile compares first to avoid a needless
    // notification.
    m_currentUser = user;
    Q_EMIT currentUserChanged();
}

void AppState::takeSavedProfile(const QJsonObject &saved)
{
    if (!m_currentUser || saved.isEmpty())
        return;
    // Saved keys overwrite the user's own JSON fields and every other key is kept. For example, a
    // saved {"name": ...} replaces the name and leaves avatar_url as it was.
    QJsonObject fields = m_currentUser->toJson();
    for (auto field = saved.begin(); field != saved.end(); ++field)
        fields.insert(field.key(), field.value());
    User updated = User::fromJson(fields);
    // The merge can yield the same user (the saved values equal the current ones); then no signal
    // is sent.
    if (updated == *m_currentUser)
        return;
    setCurrentUser(updated);
}

// ---- Chats (ChatStore) ---------------------------------------------------

void AppState::setChatMessages(const std::optional<QList<ChatBubbleDataPtr>> &rows) { m_chats->setChatMessages(rows); }
void AppState::setIsChatLoading(bool loading) { m_chats->setIsChatLoading(loading); }
void AppState::setChatEventItems(const QList<ChatEventItem> &items) { m_chats->setChatEventItems(items); }
void AppState::setExpandedToolThinking(const QSet<QString> &ids) { m_chats->setExpandedToolThinking(ids); }

void AppState::replaceMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId)
{
    // Forwards to the same ChatStore call as setMessages.
    m_chats->setMessages(messages, chatId);
}

void AppState::setMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId)
{
    m_chats->setMessages(messages, chatId);
}

void AppState::replaceEventItems(const QList<ChatEventItem> &items, const QString &chatId)
{
    m_chats->replaceEventItems(items, chatId);
}

void AppState::appendMessage(const ChatBubbleDataPtr &message, const QString &chatId)
{
    m_chats->appendMessage(message, chatId);
}

bool AppState::removeMessage(const ChatBubbleDataPtr &message)
{
    return m_chats->removeMessage(message);
}

QList<ChatBubbleDataPtr> AppState::cachedMessages(const QString &chatId) const { return m_chats->cachedMessages(chatId); }
QList<ChatEventItem> AppState::cachedEventItems(const QString &chatId) const { return m_chats->cachedEventItems(chatId); }

void AppState::setActiveChat(const std::optional<QString> &chatId)
{
    m_chats->setActiveChat(chatId, ActiveChatSource::manual);
}

void AppState::setActiveChat(const std::optional<QString> &chatId, ActiveChatSource source)
{
    m_chats->setActiveChat(chatId, source);
}

void AppState::clearActiveChat() { m_chats->clearActiveChat(); }
void AppState::leaveChatForNewOne() { m_chats->leaveChatForNewOne(); }
void AppState::registerKnownChat(const QString &chatId) { m_chats->registerKnownChat(chatId); }
void AppState::resetChatCaches() { m_chats->resetChatCaches(); }
QStringList AppState::currentTopics() const { return m_chats->currentTopics(); }
void AppState::handleChatSSEEvent(const ChatSSEEvent &event) { m_chats->handleChatSSEEvent(event); }
void AppState::beginOptimisticProcessing() { m_chats->beginOptimisticProcessing(); }
void AppState::stopProcessing() { m_chats->stopProcessing(); }

// ---- The event stream (LiveEventStream) ----------------------------------

void AppState::startSSEConnection(const QString &baseURL)
{
    m_stream->start(baseURL);
}

void AppState::stopSSEConnection()
{
    // Besides closing the stream, this ends any processing state and drops cached transcripts, so
    // no spinner or stale rows outlive the connection.
    m_stream->stop();
    m_chats->stopProcessing();
    m_chats->resetChatCaches();
}

UnifiedSSEManager *AppState::sseManager() const noexcept
{
    return m_stream->manager();
}

void AppState::handleSSEEvent(const SSEEvent &event)
{
    // Only task updates, task creations and machine commands are handled; any other kind is
    // ignored here.
    if (const auto *update = event.as<SSEEvent::TaskUpdate>()) {
        m_tasks->applyTaskUpdate(*update);
    } else if (const auto *created = event.as<SSEEvent::TaskCreated>()) {
        m_tasks->applyTaskCreated(*created);
    } else if (const auto *command = event.as<SSEEvent::MachineCommand>()) {
        KLOG_INFO(Command, QStringLiteral("[RUN_COMMAND] 📨 Received machine command from EventBus - command: ")
                              + command->command);
        // The command is not run here. It is announced, and whoever listens (the shell) executes
        // it.
        Q_EMIT machineCommandReceived(command->command, command->parameters);
    }
}

// ---- Tasks and projects (TaskStore) --------------------------------------

void AppState::setTasks(const QHash<QString, TaskItem> &tasks) { m_tasks->setTasks(tasks); }
void AppState::upsertTask(const TaskItem &task) { m_tasks->upsertTask(task); }
void AppState::removeTask(const QString &taskId) { m_tasks->removeTask(taskId); }
void AppState::addTaskFirst(const TaskItem &task) { m_tasks->addTaskFirst(task); }
void AppState::replaceTask(const QString &previousId, const TaskItem &task) { m_tasks->replaceTask(previousId, task); }
void AppState::removeTasks(const QSet<QString> &taskIds) { m_tasks->removeTasks(taskIds); }
bool AppState::setTaskChatId(const QString &taskId, const QString &chatId) { return m_tasks->setTaskChatId(taskId, chatId); }
void AppState::insertTasks(std::span<const TaskItem> tasks) { m_tasks->insertTasks(tasks); }

QMetaObject::Connection AppState::observeTask(const QString &taskId, QObject *context, std::function<void()> handler)
{
    return m_tasks->observeTask(taskId, context, std::move(handler));
}

void AppState::setProjects(const QList<Project> &projects) { m_tasks->setProjects(projects); }
std::optional<Project> AppState::defaultProject() const { return m_tasks->defaultProject(); }
void AppState::setSelectedProject(const std::optional<Project> &project) { m_tasks->setSelectedProject(project); }
void AppState::setPendingTaskForChat(const std::optional<TaskItem> &task) { m_tasks->setPendingTaskForChat(task); }

// ---- Plain fields of the screens (ScreenFlags) ---------------------------

void AppState::setAutoSendMessage(const std::optional<QString> &text) { m_flags->setAutoSendMessage(text); }
void AppState::setChatGroupStatus(const QHash<QString, bool> &status) { m_flags->setChatGroupStatus(status); }
void AppState::setChatViewRefreshId(const QUuid &id) { m_flags->setChatViewRefreshId(id); }
void AppState::setShowManageApps(bool show) { m_flags->setShowManageApps(show); }
void AppState::setManageAppsRefreshId(const QUuid &id) { m_flags->setManageAppsRefreshId(id); }
void AppState::setShowFeedback(bool show) { m_flags->setShowFeedback(show); }
void AppState::setShowCreateProjectModal(bool show) { m_flags->setShowCreateProjectModal(show); }
void AppState::setShowAddMemberModal(bool show) { m_flags->setShowAddMemberModal(show); }
void AppState::setShowBrowserSetup(bool show) { m_flags->setShowBrowserSetup(show); }
void AppState::setIsPlanning(bool planning) { m_flags->setIsPlanning(planning); }
void AppState::setPlanningText(const QString &text) { m_flags->setPlanningText(text); }
void AppState::setIsPlanningCollapsed(bool collapsed) { m_flags->setIsPlanningCollapsed(collapsed); }
void AppState::setIsMeetingMode(bool on) { m_flags->setIsMeetingMode(on); }
void AppState::setIsScreenRecording(bool on) { m_flags->setIsScreenRecording(on); }
void AppState::setIsContinuousRecording(bool on) { m_flags->setIsContinuousRecording(on); }
void AppState::setIsAudioRecording(bool on) { m_flags->setIsAudioRecording(on); }

// ---- Connectable apps and icons ------------------------------------------

const QList<AppItem> &AppState::availableApps() const
{
    return m_appsLoader->availableApps();
}

bool AppState::didLoadAvailableApps() const
{
    return m_appsLoader->didLoadAvailableApps();
}

void AppState::loadAvailableAppsAtStart()
{
    // Requested without forcing; the apps loader decides whether a list it already has is enough.
    ensureAvailableAppsLoaded(false);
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
    // The list is made sure of first, then kept fresh while the view is shown;
    // agentStoreViewDidDisappear and the destructor stop the loop.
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
    // The completion may run inside this call (a cached icon or an app without a usable http(s)
    // address), or later from the event loop after a download. Callers must handle both cases.
    m_iconLoader->loadAppIcon(app, std::move(completion));
}

void AppState::preloadAppIcons(const QList<AppItem> &apps)
{
    // Each app goes through loadAppIcon with an empty completion, so a preload fills the cache
    // alone, and a screen asking during it joins the running download.
    m_iconLoader->preloadAppIcons(apps);
}
