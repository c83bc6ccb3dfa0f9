#pragma once

#include "API/Backend/SSE/SSEEvent.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>

class TaskEntrySignal;

// The one owner of task content: the tasks by id, who observes which task,
// the statuses the event stream reported, the projects and the selected
// one, and the task waiting for a chat. Every write of a task goes through
// here and is announced as this object's signals; the stream's task events
// are applied here and then posted program-wide ("TaskStatusUpdated",
// "TaskCreated"). Part of the store (`AppState` forwards to it). Main thread
// only.
class TaskStore : public QObject
{
    Q_OBJECT

public:
    explicit TaskStore(QObject *parent = nullptr);

    const QHash<QString, TaskItem> &tasks() const noexcept { return m_tasks; }
    // Replaces the whole dictionary; every observed task hears of it.
    void setTasks(const QHash<QString, TaskItem> &tasks);
    // Replaces or inserts one entry, under the task's own id. Emits
    // `taskChanged`, then `taskStatusChanged` when its status moved, then
    // `tasksChanged`.
    void upsertTask(const TaskItem &task);
    // Sets the chat of a stored task. When the store lacks the task, false:
    // the chat waits for the creation reply of that id (see replaceTask),
    // which may come after the chat was linked.
    bool setTaskChatId(const QString &taskId, const QString &chatId);
    // The chat that waits for the creation reply of `taskId`, if any.
    std::optional<QString> chatAwaitingTask(const QString &taskId) const;
    // A task made on this device before the backend knows it: stored as by
    // upsertTask, after `taskAddedFirst` has asked the lists to show it first.
    void addTaskFirst(const TaskItem &task);
    // The backend's copy of a task made here takes over from its stand-in
    // `previousId`: that entry goes, and `task` is stored with the chat that
    // waited for it. `taskReplaced` comes first, so lists keep the place,
    // then `taskChanged` for both ids, `taskStatusChanged` when the status
    // moved and `tasksChanged`.
    void replaceTask(const QString &previousId, const TaskItem &task);
    // Removes one entry; nothing happens when the store lacks it.
    void removeTask(const QString &taskId);
    // Removes every entry of `taskIds` the store holds; their observers hear
    // of it, and tasksChanged comes once when any was held.
    void removeTasks(const QSet<QString> &taskIds);
    // Every task of `tasks` set or replaced under its id, others kept; their
    // observers hear of it, and tasksChanged comes once.
    void insertTasks(std::span<const TaskItem> tasks);
    // The ids of the last task list loaded for `userId`, in its order, so
    // that a task screen made later shows it at once; none when the last
    // list was another user's. Ids the store has since lost may remain;
    // readers skip them.
    QStringList listedTaskIds(const QString &userId) const
    {
        return userId == m_listedFor ? m_listedTaskIds : QStringList();
    }
    void setListedTaskIds(const QString &userId, const QStringList &taskIds);
    // The ids of the last task list loaded, whoever's it was: a task screen
    // already shown lists them as `listedTaskIdsChanged` comes.
    const QStringList &lastListedTaskIds() const noexcept { return m_listedTaskIds; }
    // Whether a task list has been loaded: until then the store's tasks are
    // not the user's whole list, and counting them would mislead.
    bool hasListedTasks() const noexcept { return m_hasListedTasks; }
    // At sign-out: the tasks, their statuses, the loaded list, the projects
    // and the selection all go, so the next account's screens start from
    // nothing (and count nothing) until its own list has loaded.
    void clearAccountData();
    // Calls `handler` after every write of the entry of `taskId` (replaced,
    // inserted, removed, or the whole dictionary set), for as long as
    // `context` lives. Only that task's observers run, so a view that shows
    // one task costs nothing when another one changes.
    QMetaObject::Connection observeTask(const QString &taskId, QObject *context, std::function<void()> handler);

    // The last status text the stream reported for each task.
    const QHash<QString, QString> &taskStatusUpdates() const noexcept { return m_taskStatusUpdates; }
    // A task status event of the stream: the stored task (if any) takes the
    // status, then "TaskStatusUpdated" is posted.
    void applyTaskUpdate(const SSEEvent::TaskUpdate &event);
    // A task-created event: stored on a later turn, then "TaskCreated" is posted.
    void applyTaskCreated(const SSEEvent::TaskCreated &event);

    const QList<Project> &projects() const noexcept { return m_projects; }
    // projectsChanged comes only when they differ from those held.
    void setProjects(const QList<Project> &projects);
    // The first project, or none.
    std::optional<Project> defaultProject() const;
    const std::optional<Project> &selectedProject() const noexcept { return m_selectedProject; }
    void setSelectedProject(const std::optional<Project> &project);
    const std::optional<TaskItem> &pendingTaskForChat() const noexcept { return m_pendingTaskForChat; }
    void setPendingTaskForChat(const std::optional<TaskItem> &task);

Q_SIGNALS:
    void tasksChanged();
    // One entry was replaced, inserted or removed.
    void taskChanged(const QString &taskId);
    // A stored task took another status (one of the task statuses).
    void taskStatusChanged(const QString &taskId);
    // A task made here was stored (see addTaskFirst): lists show it first.
    void taskAddedFirst(const QString &taskId);
    // `taskId` took over from `previousId` (see replaceTask): lists put it
    // in that one's place, or first when they did not list it.
    void taskReplaced(const QString &previousId, const QString &taskId);
    void taskStatusUpdatesChanged();
    void listedTaskIdsChanged();
    void projectsChanged();
    void selectedProjectChanged();
    void pendingTaskForChatChanged();

private:
    void notifyTaskObservers(const QString &taskId);
    // Stores `task` and announces it as upsertTask does; `beforeChange`
    // runs after the write and before the first signal.
    void writeTask(const TaskItem &task, const std::function<void()> &beforeChange);

    QHash<QString, TaskItem> m_tasks;
    QHash<QString, TaskEntrySignal *> m_taskSignals; // children, one per observed task
    QHash<QString, QString> m_taskStatusUpdates;
    QHash<QString, QString> m_chatsAwaitingTasks; // task id -> chat id
    QString m_listedFor;
    QStringList m_listedTaskIds;
    bool m_hasListedTasks = false;
    QList<Project> m_projects;
    std::optional<Project> m_selectedProject;
    std::optional<TaskItem> m_pendingTaskForChat;
};
