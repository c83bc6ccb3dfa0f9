#pragma once

#include "AppState/ChatEventItem.h"
#include "AppState/ChatStore.h"
#include "AppState/ChatTranscript.h"
#include "AppState/ContentViewTab.h"
#include "AppState/ScreenFlags.h"
#include "AppState/TaskStore.h"

#include "API/Backend/SSE/ChatSSEEvent.h"
#include "API/Backend/SSE/SSEEvent.h"
#include "API/Backend/SSE/UnifiedSSEManager.h"
#include "KestrinShared/Models/AppItem.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"
#include "KestrinShared/Models/User.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class AppIconLoader;
class AvailableAppsLoader;
class LiveEventStream;
class SupabaseService;

// The one store every screen observes, and its face: navigation and the
// signed-in user's profile are its own; the rest lives in parts with one job
// each, to which it forwards: the chats and tool steps with the agent's
// processing state (`ChatStore`), tasks and projects (`TaskStore`, the only
// writer of task content), the screens' plain flags (`ScreenFlags`), the
// connectable apps and their icons (`AvailableAppsLoader`, `AppIconLoader`)
// and the subscription to the live event stream (`LiveEventStream`), whose
// topics follow the chats. A machine command from the stream is announced
// as `machineCommandReceived`; the shell's signed-in set-up runs it.
// Main thread only.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ContentViewTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(ContentViewTab previousTab READ previousTab NOTIFY previousTabChanged)
    Q_PROPERTY(QString selectedChatId READ selectedChatId WRITE setSelectedChatId NOTIFY selectedChatIdChanged)
    Q_PROPERTY(ChatTranscript *chatMessages READ chatMessages NOTIFY chatMessagesChanged)
    Q_PROPERTY(bool isChatLoading READ isChatLoading WRITE setIsChatLoading NOTIFY isChatLoadingChanged)
    Q_PROPERTY(QUuid chatViewRefreshId READ chatViewRefreshId WRITE setChatViewRefreshId NOTIFY chatViewRefreshIdChanged)
    Q_PROPERTY(bool showManageApps READ showManageApps WRITE setShowManageApps NOTIFY showManageAppsChanged)
    Q_PROPERTY(QUuid manageAppsRefreshId READ manageAppsRefreshId WRITE setManageAppsRefreshId NOTIFY manageAppsRefreshIdChanged)
    Q_PROPERTY(bool showFeedback READ showFeedback WRITE setShowFeedback NOTIFY showFeedbackChanged)
    Q_PROPERTY(bool showCreateProjectModal READ showCreateProjectModal WRITE setShowCreateProjectModal NOTIFY showCreateProjectModalChanged)
    Q_PROPERTY(bool showAddMemberModal READ showAddMemberModal WRITE setShowAddMemberModal NOTIFY showAddMemberModalChanged)
    Q_PROPERTY(bool showBrowserSetup READ showBrowserSetup WRITE setShowBrowserSetup NOTIFY showBrowserSetupChanged)
    Q_PROPERTY(bool isPlanning READ isPlanning WRITE setIsPlanning NOTIFY isPlanningChanged)
    Q_PROPERTY(QString planningText READ planningText WRITE setPlanningText NOTIFY planningTextChanged)
    Q_PROPERTY(bool isPlanningCollapsed READ isPlanningCollapsed WRITE setIsPlanningCollapsed NOTIFY isPlanningCollapsedChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool showTaskDetail READ showTaskDetail WRITE setShowTaskDetail NOTIFY showTaskDetailChanged)
    Q_PROPERTY(bool isMeetingMode READ isMeetingMode WRITE setIsMeetingMode NOTIFY isMeetingModeChanged)
    Q_PROPERTY(bool isScreenRecording READ isScreenRecording WRITE setIsScreenRecording NOTIFY isScreenRecordingChanged)
    Q_PROPERTY(bool isContinuousRecording READ isContinuousRecording WRITE setIsContinuousRecording NOTIFY isContinuousRecordingChanged)
    Q_PROPERTY(bool isAudioRecording READ isAudioRecording WRITE setIsAudioRecording NOTIFY isAudioRecordingChanged)
    Q_PROPERTY(bool isChatVisible READ isChatVisible NOTIFY isChatVisibleChanged)

public:
    // Who made the current chat active.
    using ActiveChatSource = ChatStore::ActiveChatSource;

    using AppsCompletion = std::function<void(const QList<AppItem> &)>;
    // The list, or nothing when the load failed.
    using AppsOutcomeCompletion = std::function<void(const std::optional<QList<AppItem>> &)>;
    using IconCompletion = std::function<void(const std::optional<QImage> &)>;

    // What the store leans on; every member left empty takes the program's own.
    struct Services
    {
        SupabaseService *account = nullptr;          // the account service
        std::function<QDateTime()> clock;            // the current time
        OneShotTimerFactory timers;                  // the waits of the chats' processing state
    };

    static constexpr int maxTrackedChatTopics = ChatStore::maxTrackedChatTopics;
    static constexpr std::chrono::seconds processingTimeout = ChatStore::processingTimeout;
    static inline const QString expandedToolThinkingDefaultsKey = ChatStore::expandedToolThinkingDefaultsKey;

    static AppState &shared();

    explicit AppState(QObject *parent = nullptr);
    explicit AppState(Services services, QObject *parent = nullptr);
    ~AppState() override;

    // Navigation.
    ContentViewTab selectedTab() const noexcept { return m_selectedTab; }
    void setSelectedTab(ContentViewTab tab);
    ContentViewTab previousTab() const noexcept { return m_previousTab; }
    void navigateToTab(ContentViewTab tab);
    void navigateBack();
    bool isChatVisible() const noexcept { return m_selectedTab == ContentViewTab::chat || m_showTaskDetail; }

    // The chat the screens chose; a change activates it shortly after.
    const QString &selectedChatId() const noexcept { return m_selectedChatId; }
    void setSelectedChatId(const QString &chatId);

    const std::optional<User> &currentUser() const noexcept { return m_currentUser; }
    void setCurrentUser(const std::optional<User> &user);
    // What a profile save stored, in the profile's own keys ("name",
    // "avatar_url"...): the current user takes it, the rest stays. Nothing
    // changes without a current user.
    void takeSavedProfile(const QJsonObject &saved);

    // Rows of the active chat; null while no chat is active and nothing is shown.
    ChatTranscript *chatMessages() const noexcept { return m_chats->chatMessages(); }
    // Replaces what the chat screen shows; with a chat active, its stored rows too.
    void setChatMessages(const std::optional<QList<ChatBubbleDataPtr>> &rows);
    bool isChatLoading() const noexcept { return m_chats->isChatLoading(); }
    void setIsChatLoading(bool loading);

    // Tool steps and results of the active chat.
    const QList<ChatEventItem> &chatEventItems() const noexcept { return m_chats->chatEventItems(); }
    void setChatEventItems(const QList<ChatEventItem> &items);
    // Ids of the tool steps shown opened; kept in the user defaults.
    const QSet<QString> &expandedToolThinking() const noexcept { return m_chats->expandedToolThinking(); }
    void setExpandedToolThinking(const QSet<QString> &ids);

    // Chats and their caches.
    void replaceMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId);
    void setMessages(const QList<ChatBubbleDataPtr> &messages, const QString &chatId);
    void replaceEventItems(const QList<ChatEventItem> &items, const QString &chatId);
    void appendMessage(const ChatBubbleDataPtr &message, const QString &chatId);
    // Takes `message` out of whichever transcript holds it; false when none does.
    bool removeMessage(const ChatBubbleDataPtr &message);
    QList<ChatBubbleDataPtr> cachedMessages(const QString &chatId) const;
    QList<ChatEventItem> cachedEventItems(const QString &chatId) const;
    void setActiveChat(const std::optional<QString> &chatId);
    void setActiveChat(const std::optional<QString> &chatId, ActiveChatSource source);
    void clearActiveChat();
    // Leaves whatever chat is shown, by either source, for a new one. Rows of
    // a chat still being created (no id yet) stop showing as well; that
    // chat's own reply then opens nothing.
    void leaveChatForNewOne();
    const std::optional<QString> &activeChatId() const noexcept { return m_chats->activeChatId(); }
    void registerKnownChat(const QString &chatId);
    void resetChatCaches();
    const QStringList &trackedChatIds() const noexcept { return m_chats->trackedChatIds(); }

    // The event stream.
    void startSSEConnection(const QString &baseURL);
    void stopSSEConnection();
    UnifiedSSEManager *sseManager() const noexcept;
    QStringList currentTopics() const;

    // Chat events, tool steps and the agent's processing state.
    void handleChatSSEEvent(const ChatSSEEvent &event);
    void beginOptimisticProcessing();
    void stopProcessing();
    bool isProcessing() const noexcept { return m_chats->isProcessing(); }
    const std::optional<QDateTime> &processingStartTime() const noexcept { return m_chats->processingStartTime(); }
    const QHash<QString, QString> &processingStatusByChatId() const noexcept
    {
        return m_chats->processingStatusByChatId();
    }

    // Tasks and projects; every write of a task goes through these.
    const QHash<QString, TaskItem> &tasks() const noexcept { return m_tasks->tasks(); }
    // Replaces the whole dictionary; every observed task hears of it.
    void setTasks(const QHash<QString, TaskItem> &tasks);
    // Replaces or inserts one entry, under the task's own id. Emits
    // `taskChanged`, `taskStatusChanged` when its status moved, and then
    // `tasksChanged`.
    void upsertTask(const TaskItem &task);
    // Removes one entry; nothing happens when the store lacks it.
    void removeTask(const QString &taskId);
    // Sets the chat of a stored task; false when the store lacks the task,
    // whose creation reply then takes the chat (see TaskStore).
    bool setTaskChatId(const QString &taskId, const QString &chatId);
    std::optional<QString> chatAwaitingTask(const QString &taskId) const { return m_tasks->chatAwaitingTask(taskId); }
    // A task made here, shown first by the lists; and the backend's copy
    // taking over from it (see TaskStore).
    void addTaskFirst(const TaskItem &task);
    void replaceTask(const QString &previousId, const TaskItem &task);
    // Every task of `tasks` set or replaced under its id, others kept; their
    // observers hear of it, and tasksChanged comes once.
    void insertTasks(std::span<const TaskItem> tasks);
    // The ids of the last task list loaded for a user, in its order (see TaskStore).
    QStringList listedTaskIds(const QString &userId) const { return m_tasks->listedTaskIds(userId); }
    void setListedTaskIds(const QString &userId, const QStringList &taskIds)
    {
        m_tasks->setListedTaskIds(userId, taskIds);
    }
    const QStringList &lastListedTaskIds() const noexcept { return m_tasks->lastListedTaskIds(); }
    bool hasListedTasks() const noexcept { return m_tasks->hasListedTasks(); }
    // At sign-out: nothing of the account's tasks and projects stays (see TaskStore).
    void clearAccountTasks() { m_tasks->clearAccountData(); }
    // Every held entry of `taskIds` removed; tasksChanged comes once.
    void removeTasks(const QSet<QString> &taskIds);
    // Calls `handler` after every write of the entry of `taskId` (replaced,
    // inserted, removed, or the whole dictionary set), for as long as
    // `context` lives. Only that task's observers run, so a view that shows
    // one task costs nothing when another one changes.
    QMetaObject::Connection observeTask(const QString &taskId, QObject *context, std::function<void()> handler);
    const QHash<QString, QString> &taskStatusUpdates() const noexcept { return m_tasks->taskStatusUpdates(); }
    const QList<Project> &projects() const noexcept { return m_tasks->projects(); }
    void setProjects(const QList<Project> &projects);
    std::optional<Project> defaultProject() const;
    const std::optional<Project> &selectedProject() const noexcept { return m_tasks->selectedProject(); }
    void setSelectedProject(const std::optional<Project> &project);
    const std::optional<TaskItem> &pendingTaskForChat() const noexcept { return m_tasks->pendingTaskForChat(); }
    void setPendingTaskForChat(const std::optional<TaskItem> &task);
    const std::optional<QString> &autoSendMessage() const noexcept { return m_flags->autoSendMessage(); }
    void setAutoSendMessage(const std::optional<QString> &text);
    const QHash<QString, bool> &chatGroupStatus() const noexcept { return m_flags->chatGroupStatus(); }
    void setChatGroupStatus(const QHash<QString, bool> &status);

    // Connectable apps and their icons. The list is not asked for when the
    // store is made: the shell calls loadAvailableAppsAtStart() once the
    // window has been painted, so the request is not in the first paint's way.
    void loadAvailableAppsAtStart();
    const QList<AppItem> &availableApps() const;
    bool didLoadAvailableApps() const;
    void ensureAvailableAppsLoaded(bool force, AppsCompletion completion = {});
    // Tells a failed load (nothing) from an empty list.
    void requestAvailableApps(bool force, AppsOutcomeCompletion completion);
    void agentStoreViewDidAppear();
    void agentStoreViewDidDisappear();
    std::optional<QImage> getCachedIcon(const QString &appId) const;
    void loadAppIcon(const AppItem &app, IconCompletion completion);
    void preloadAppIcons(const QList<AppItem> &apps);

    // Plain flags of the screens.
    const QUuid &chatViewRefreshId() const noexcept { return m_flags->chatViewRefreshId(); }
    void setChatViewRefreshId(const QUuid &id);
    bool showManageApps() const noexcept { return m_flags->showManageApps(); }
    void setShowManageApps(bool show);
    const QUuid &manageAppsRefreshId() const noexcept { return m_flags->manageAppsRefreshId(); }
    void setManageAppsRefreshId(const QUuid &id);
    bool showFeedback() const noexcept { return m_flags->showFeedback(); }
    void setShowFeedback(bool show);
    bool showCreateProjectModal() const noexcept { return m_flags->showCreateProjectModal(); }
    void setShowCreateProjectModal(bool show);
    bool showAddMemberModal() const noexcept { return m_flags->showAddMemberModal(); }
    void setShowAddMemberModal(bool show);
    bool showBrowserSetup() const noexcept { return m_flags->showBrowserSetup(); }
    void setShowBrowserSetup(bool show);
    bool isPlanning() const noexcept { return m_flags->isPlanning(); }
    void setIsPlanning(bool planning);
    const QString &planningText() const noexcept { return m_flags->planningText(); }
    void setPlanningText(const QString &text);
    bool isPlanningCollapsed() const noexcept { return m_flags->isPlanningCollapsed(); }
    void setIsPlanningCollapsed(bool collapsed);
    bool showTaskDetail() const noexcept { return m_showTaskDetail; }
    void setShowTaskDetail(bool show);
    bool isMeetingMode() const noexcept { return m_flags->isMeetingMode(); }
    void setIsMeetingMode(bool on);
    bool isScreenRecording() const noexcept { return m_flags->isScreenRecording(); }
    void setIsScreenRecording(bool on);
    bool isContinuousRecording() const noexcept { return m_flags->isContinuousRecording(); }
    void setIsContinuousRecording(bool on);
    bool isAudioRecording() const noexcept { return m_flags->isAudioRecording(); }
    void setIsAudioRecording(bool on);

Q_SIGNALS:
    void selectedTabChanged();
    void previousTabChanged();
    void selectedChatIdChanged();
    void currentUserChanged();
    // Another transcript is shown, or the shown one was replaced whole;
    // single new rows are announced by the transcript itself.
    void chatMessagesChanged();
    void isChatLoadingChanged();
    void chatEventItemsChanged();
    void expandedToolThinkingChanged();
    void chatViewRefreshIdChanged();
    void showManageAppsChanged();
    void manageAppsRefreshIdChanged();
    void autoSendMessageChanged();
    void showFeedbackChanged();
    void pendingTaskForChatChanged();
    void availableAppsChanged();
    void chatGroupStatusChanged();
    void tasksChanged();
    // A task list was loaded (see hasListedTasks).
    void listedTaskIdsChanged();
    // One entry was replaced, inserted or removed.
    void taskChanged(const QString &taskId);
    // A stored task took another status (one of the task statuses);
    // comes after taskChanged.
    void taskStatusChanged(const QString &taskId);
    // Where lists show a task made here (see TaskStore); each comes before
    // the taskChanged of the same write.
    void taskAddedFirst(const QString &taskId);
    void taskReplaced(const QString &previousId, const QString &taskId);
    void projectsChanged();
    void selectedProjectChanged();
    void showCreateProjectModalChanged();
    void showAddMemberModalChanged();
    void showBrowserSetupChanged();
    void isPlanningChanged();
    void planningTextChanged();
    void isPlanningCollapsedChanged();
    void isProcessingChanged();
    void processingStartTimeChanged();
    void showTaskDetailChanged();
    void taskStatusUpdatesChanged();
    void isMeetingModeChanged();
    void isScreenRecordingChanged();
    void isContinuousRecordingChanged();
    void isAudioRecordingChanged();
    void isChatVisibleChanged();
    // The stream asked this machine to run a command; the shell runs it.
    void machineCommandReceived(const QString &command, const QJsonObject &parameters);

private:
    template <typename T>
    bool assign(T &field, const T &value, void (AppState::*changed)());

    SupabaseService &account() const;
    void forwardPartSignals();
    void handleSSEEvent(const SSEEvent &event);

    Services m_services;

    ContentViewTab m_selectedTab = ContentViewTab::projects;
    ContentViewTab m_previousTab = ContentViewTab::projects;
    QString m_selectedChatId;
    std::optional<User> m_currentUser;
    bool m_showTaskDetail = false;

    // Parts, all children.
    ChatStore *m_chats = nullptr;
    TaskStore *m_tasks = nullptr;
    ScreenFlags *m_flags = nullptr;
    LiveEventStream *m_stream = nullptr;
    AvailableAppsLoader *m_appsLoader = nullptr;
    AppIconLoader *m_iconLoader = nullptr;
};
