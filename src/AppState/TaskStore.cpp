/*
 * Keeps tasks in a map by id, with per-task signal objects that observeTask() creates on demand,
 * chat ids waiting for tasks not yet present, listed ids, raw status updates, projects and two
 * selections. Single writes go through writeTask(), which notifies the task's observers, runs an
 * optional hook, then emits taskChanged, taskStatusChanged when the status moved, and
 * tasksChanged. Bulk calls notify observers per task but emit only tasksChanged, at most once.
 * applyTaskCreated() upserts the event's task on a later turn.
 */
#include "AppState/TaskStore.h"

#include "AppState/TaskEntrySignal.h"

#include "Foundation/Logging/Logger.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QTimer>
#include <QVariant>

TaskStore::TaskStore(QObject *parent)
    : QObject(parent)
{
}

void TaskStore::setTasks(const QHash<QString, TaskItem> &tasks)
{
    m_tasks = tasks;
    // Observers re-read their entry; only observed tasks are visited.
    const QList<QString> observed = m_taskSignals.keys();
    // Visiting the observed ids also reaches tasks that the new map no longer holds, so their
    // views see the removal.
    for (const QString &taskId : observed)
        notifyTaskObservers(taskId);
    Q_EMIT tasksChanged();
}

void TaskStore::upsertTask(const TaskItem &task)
{
    writeTask(task, {});
}

void TaskStore::addTaskFirst(const TaskItem &task)
{
    // The hook runs inside writeTask() before it returns, so capturing `task` by reference reads
    // the caller's argument. It emits between the observers and taskChanged.
    writeTask(task, [this, &task] { Q_EMIT taskAddedFirst(task.taskId()); });
}

void TaskStore::replaceTask(const QString &previousId, const TaskItem &task)
{
    TaskItem stored = task;
    // A chat id stored by setTaskChatId() while this id was unknown is applied now and then
    // forgotten.
    if (const std::optional<QString> chatId = chatAwaitingTask(task.taskId())) {
        m_chatsAwaitingTasks.remove(task.taskId());
        stored.setChatId(*chatId);
        KLOG_INFO(Task,
                  QStringLiteral("Applying pending chat ID %1 to newly created task %2").arg(*chatId, task.taskId()));
    }
    // When both ids are the same, nothing is removed and heldPrevious is false, so no extra
    // taskChanged is emitted.
    const bool heldPrevious = previousId != task.taskId() && m_tasks.remove(previousId) > 0;
    writeTask(stored, [&] {
        notifyTaskObservers(previousId);
        Q_EMIT taskReplaced(previousId, task.taskId());
        if (heldPrevious)
            Q_EMIT taskChanged(previousId);
    });
}

void TaskStore::writeTask(const TaskItem &task, const std::function<void()> &beforeChange)
{
    const auto previous = m_tasks.constFind(task.taskId());
    // This is computed before the insert overwrites the old entry. A new task, or one whose status
    // is unset, does not count as a status change.
    const bool statusChanged =
        previous != m_tasks.constEnd() && task.status() && previous->status() != task.status();
    m_tasks.insert(task.taskId(), task);
    notifyTaskObservers(task.taskId());
    if (beforeChange)
        beforeChange();
    Q_EMIT taskChanged(task.taskId());
    if (statusChanged)
        Q_EMIT taskStatusChanged(task.taskId());
    Q_EMIT tasksChanged();
}

bool TaskStore::setTaskChatId(const QString &taskId, const QString &chatId)
{
    const auto found = m_tasks.constFind(taskId);
    if (found == m_tasks.constEnd()) {
        // Kept for replaceTask(), which applies it when a task with this id arrives there. A
        // second call for the same id replaces the first.
        m_chatsAwaitingTasks.insert(taskId, chatId);
        return false;
    }
    TaskItem linked = *found;
    linked.setChatId(chatId);
    upsertTask(linked);
    return true;
}

std::optional<QString> TaskStore::chatAwaitingTask(const QString &taskId) const
{
    const auto found = m_chatsAwaitingTasks.constFind(taskId);
    return found == m_chatsAwaitingTasks.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void TaskStore::insertTasks(std::span<const TaskItem> tasks)
{
    // The combined size is an upper bound, since ids already present are overwritten rather than
    // added.
    m_tasks.reserve(m_tasks.size() + qsizetype(tasks.size()));
    for (const TaskItem &task : tasks) {
        m_tasks.insert(task.taskId(), task);
        notifyTaskObservers(task.taskId());
    }
    Q_EMIT tasksChanged();
}

void TaskStore::removeTask(const QString &taskId)
{
    if (m_tasks.remove(taskId) == 0)
        return;
    notifyTaskObservers(taskId);
    Q_EMIT taskChanged(taskId);
    Q_EMIT tasksChanged();
}

void TaskStore::removeTasks(const QSet<QString> &taskIds)
{
    bool removed = false;
    for (const QString &taskId : taskIds) {
        if (m_tasks.remove(taskId) == 0)
            continue;
        removed = true;
        notifyTaskObservers(taskId);
    }
    // An empty set, or one holding only unknown ids, emits nothing.
    if (removed)
        Q_EMIT tasksChanged();
}

void TaskStore::setListedTaskIds(const QString &userId, const QStringList &taskIds)
{
    m_listedFor = userId;
    m_listedTaskIds = taskIds;
    m_hasListedTasks = true;
    // Emitted on every call, even when the ids are unchanged.
    Q_EMIT listedTaskIdsChanged();
}

void TaskStore::clearAccountData()
{
    // The flag first: whoever hears of the emptied tasks reads no list.
    m_listedFor.clear();
    m_listedTaskIds.clear();
    m_hasListedTasks = false;
    m_taskStatusUpdates.clear();
    m_chatsAwaitingTasks.clear();
    setTasks({});
    Q_EMIT listedTaskIdsChanged();
    Q_EMIT taskStatusUpdatesChanged();
    // setProjects() emits only if there were projects, while the two selections below always emit.
    setProjects({});
    setSelectedProject(std::nullopt);
    setPendingTaskForChat(std::nullopt);
}

QMetaObject::Connection TaskStore::observeTask(const QString &taskId, QObject *context, std::function<void()> handler)
{
    // The reference into the hash creates the slot on first use. The signal object is a child of
    // the store, so it lives as long as the store.
    TaskEntrySignal *&entry = m_taskSignals[taskId];
    if (!entry)
        entry = new TaskEntrySignal(this);
    // The connection ends when `context` is destroyed or when the returned handle is disconnected.
    return connect(entry, &TaskEntrySignal::changed, context, std::move(handler));
}

void TaskStore::notifyTaskObservers(const QString &taskId)
{
    // value() yields nullptr for an unobserved id without inserting it, so notifying does not
    // create entries.
    if (TaskEntrySignal *entry = m_taskSignals.value(taskId))
        Q_EMIT entry->changed();
}

void TaskStore::applyTaskUpdate(const SSEEvent::TaskUpdate &event)
{
    // A status this program does not know says nothing it could show; taken
    // as no status, it would move a finished task back to the open ones.
    const std::optional<TaskItem::TaskStatus> status = TaskItem::taskStatusFromRawValue(event.status);
    if (!status) {
        KLOG_DEBUG(Task, QStringLiteral("Task %1 update with an unknown status ignored").arg(event.taskID));
        return;
    }
    // The raw status is recorded even when the task is not in the map, and the notification below
    // is posted in both cases.
    m_taskStatusUpdates.insert(event.taskID, event.status);
    Q_EMIT taskStatusUpdatesChanged();
    KLOG_INFO(Task, QStringLiteral("Task %1 updated to status: %2").arg(event.taskID, event.status));
    const auto found = m_tasks.constFind(event.taskID);
    if (found != m_tasks.constEnd()) {
        // Only the status changes: the task keeps its project, source, subtasks and owner.
        upsertTask(found->withUpdatedStatus(*status));
        KLOG_INFO(Task, QStringLiteral("✅ Updated task %1 status to %2 in AppState").arg(event.taskID, event.status));
    } else {
        KLOG_WARNING(Task, QStringLiteral("⚠️ Task %1 not found in AppState.tasks").arg(event.taskID));
    }
    NotificationCenter::defaultCenter().post(
        NotificationNames::taskStatusUpdated, nullptr,
        QVariantMap{{QStringLiteral("taskId"), event.taskID}, {QStringLiteral("status"), event.status}});
}

void TaskStore::applyTaskCreated(const SSEEvent::TaskCreated &event)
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
    // The task and id are copied into the deferred call, which runs on a later turn and is dropped
    // if the store is destroyed first.
    QTimer::singleShot(0, this, [this, taskId, task] {
        upsertTask(task);
        KLOG_INFO(Task, QStringLiteral("✅ Task %1 added to task map without refetch").arg(taskId));
        NotificationCenter::defaultCenter().post(NotificationNames::taskCreated, nullptr,
                                                 QVariantMap{{QStringLiteral("task"), QVariant::fromValue(task)}});
    });
}

void TaskStore::setProjects(const QList<Project> &projects)
{
    // A refresh that brings the same projects changes nothing on screen.
    if (projects == m_projects)
        return;
    m_projects = projects;
    Q_EMIT projectsChanged();
}

std::optional<Project> TaskStore::defaultProject() const
{
    if (m_projects.isEmpty())
        return std::nullopt;
    return m_projects.first();
}

void TaskStore::setSelectedProject(const std::optional<Project> &project)
{
    // There is no equality check, so every call emits.
    m_selectedProject = project;
    Q_EMIT selectedProjectChanged();
}

void TaskStore::setPendingTaskForChat(const std::optional<TaskItem> &task)
{
    m_pendingTaskForChat = task;
    Q_EMIT pendingTaskForChatChanged();
}
