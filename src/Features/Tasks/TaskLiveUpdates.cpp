/*
 * Connects the task screen to program-wide notifications and to the store's status signal, and
 * turns each event into a list reload, a store write or a re-posted notification. attach()
 * registers four notification observers and one store connection, all kept in m_observers, so
 * detach() (also run by the destructor) removes them together; isAttached() only asks whether that
 * list is non-empty. Each handler reads its payload from the notification's user info through
 * textValue and drops the notification with a warning when a key is missing or not text. The
 * reload callback may be empty, so every use checks it first.
 */
#include "Features/Tasks/TaskLiveUpdates.h"

#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Returns the value under the key only when it is stored as a QString; a value of any other type
// yields nullopt instead of being converted, so a malformed payload is refused rather than read as
// some text.
std::optional<QString> textValue(const QVariantMap &userInfo, const QString &key)
{
    const auto found = userInfo.constFind(key);
    if (found == userInfo.constEnd() || found->metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return found->toString();
}

} // namespace

TaskLiveUpdates::TaskLiveUpdates(TaskScreenState &state, std::function<void()> reload, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_reload(std::move(reload))
{
}

TaskLiveUpdates::~TaskLiveUpdates()
{
    detach();
}

void TaskLiveUpdates::attach()
{
    // The guard relies on m_observers being non-empty once attached; without it a second call
    // would add a second set and every handler would run twice per notification.
    if (isAttached())
        return;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_observers.append(center.addObserver(NotificationNames::taskStatusUpdated, this,
                                          [this](const auto &n) { handleTaskStatusUpdate(n); }));
    m_observers.append(center.addObserver(NotificationNames::taskChatIdUpdated, this,
                                          [this](const auto &n) { handleTaskChatIdUpdate(n); }));
    m_observers.append(center.addObserver(NotificationNames::taskCreated, this,
                                          [this](const auto &n) { handleTaskCreated(n); }));
    m_observers.append(center.addObserver(NotificationNames::refreshTaskView, this, [this](const auto &) {
        if (m_reload)
            m_reload();
    }));
    // The store connection goes into the same list as the notification observers, so a single
    // detach() removes both kinds.
    m_observers.append(connect(&m_state->appState(), &AppState::taskStatusChanged, this,
                               &TaskLiveUpdates::onStoreStatusChanged));
}

void TaskLiveUpdates::detach()
{
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        QObject::disconnect(observer);
    // Emptying the list makes isAttached() false again, so a later attach() registers a fresh set.
    m_observers.clear();
}

// A status event for a task this screen already lists needs no work here; only a task it does not
// list causes a reload, since the loaded list may be missing it.
void TaskLiveUpdates::handleTaskStatusUpdate(const NotificationCenter::Notification &notification)
{
    const std::optional<QString> taskId = textValue(notification.userInfo, u"taskId"_s);
    const std::optional<QString> statusText = textValue(notification.userInfo, u"status"_s);
    if (!taskId || !statusText) {
        KLOG_WARNING(Task, u"handleSSETaskUpdate: Missing or invalid userInfo in notification"_s);
        return;
    }
    // The store has applied the status already; its change signal reaches the rows.
    if (!m_state->isListed(*taskId) && m_reload)
        m_reload();
}

void TaskLiveUpdates::onStoreStatusChanged(const QString &taskId)
{
    // Runs for every status change in the store, but only tasks on this screen's list are
    // re-posted, with no sender object and the task id under objectKey.
    if (m_state && m_state->isListed(taskId))
        NotificationCenter::defaultCenter().post(NotificationNames::taskStatusChanged, nullptr,
                                                 {{NotificationNames::objectKey, taskId}});
}

// Apart from logging, the only state this changes is the store's pending task-for-chat, and only
// when it is this task.
void TaskLiveUpdates::handleTaskChatIdUpdate(const NotificationCenter::Notification &notification)
{
    TaskScreenState &state = *m_state;
    KLOG_INFO(Task, u"🔔 TaskView received TaskChatIdUpdated notification (selectedTab: "_s + state.selectedTab()
                        + u")"_s);
    const std::optional<QString> taskId = textValue(notification.userInfo, u"taskId"_s);
    const std::optional<QString> chatId = textValue(notification.userInfo, u"chatId"_s);
    if (!taskId || !chatId) {
        QString shown;
        QDebug(&shown).noquote() << notification.userInfo;
        KLOG_WARNING(Task, u"❌ handleSSETaskChatIdUpdate: Missing or invalid userInfo in notification. userInfo: "_s
                               + (notification.userInfo.isEmpty() ? u"[:]"_s : shown));
        return;
    }
    const QStringList &ids = state.taskIds();
    KLOG_INFO(Task, u"Looking for task "_s + *taskId + u" among %1 tasks"_s.arg(ids.size()));

    // A negative index means this screen does not list the task, which is logged in detail before
    // giving up.
    const qsizetype index = state.indexOf(*taskId);
    if (index < 0) {
        KLOG_ERROR(Task, u"❌ Task with ID "_s + *taskId + u" not found in tasks array! This TaskView instance has %1 tasks"_s.arg(ids.size()));
        KLOG_ERROR(Task, u"Expected task ID: "_s + *taskId);
        KLOG_ERROR(Task, u"Available task IDs: "_s + ids.join(u", "_s));
        // The poster told the store first, which keeps the chat for the
        // task's creation reply while it lacks the task.
        if (state.appState().chatAwaitingTask(*taskId))
            KLOG_INFO(Task, u"💾 Storing pending chat ID update for task "_s + *taskId);
        return;
    }
    // The poster stored the chat id in the store first; the row and the panel read it there.
    KLOG_INFO(Task, u"✅ Task "_s + *taskId + u" has chat "_s + *chatId);
    AppState &appState = state.appState();
    // Only a pending entry for this very task is cleared, so another task still waiting for its
    // chat keeps its place; sendTaskToChat sets that entry when a listed task had no chat yet.
    if (appState.pendingTaskForChat() && appState.pendingTaskForChat()->taskId() == *taskId) {
        appState.setPendingTaskForChat(std::nullopt);
        KLOG_INFO(Task, u"🧹 Cleared pendingTaskForChat for task "_s + *taskId + u" with chat "_s + *chatId);
    }
}

void TaskLiveUpdates::handleTaskCreated(const NotificationCenter::Notification &notification)
{
    const std::optional<TaskItem> task = notification.value<TaskItem>(u"task"_s);
    if (!task) {
        KLOG_WARNING(Task, u"handleSSETaskCreated: Missing or invalid userInfo in notification"_s);
        return;
    }
    KLOG_INFO(Task, u"🔔 TaskView received TaskCreated notification for task "_s + task->taskId());
    // The store posts this after storing the task, and the list follows the
    // store. A task it lacks came from another poster and is stored here;
    // a copy it holds is newer than the notice and stays.
    AppState &appState = m_state->appState();
    // The contains check makes a copy already in the store win over the notification's copy.
    if (!appState.tasks().contains(task->taskId()))
        appState.upsertTask(*task);
}
