#pragma once

#include "Utilities/Notifications/NotificationCenter.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class TaskScreenState;

// What the task screen does about changes made elsewhere while it is shown.
// Task content and the list's members reach it through the store alone
// (a chat id for a task not stored yet waits in the store for its creation
// reply); from the program-wide notifications it takes only what the store
// cannot tell: a status event for a task it does not list (the list is
// loaded again), a created task that did not come through the store, and
// the detail panel's request to reload. When the store gives a listed task
// another status it posts "TaskStatusChanged" with the task id under the
// user-info key "object".
class TaskLiveUpdates : public QObject
{
    Q_OBJECT

public:
    TaskLiveUpdates(TaskScreenState &state, std::function<void()> reload, QObject *parent = nullptr);
    ~TaskLiveUpdates() override;

    // Attaching twice keeps one set of observers.
    void attach();
    void detach();
    bool isAttached() const { return !m_observers.isEmpty(); }

    void handleTaskStatusUpdate(const NotificationCenter::Notification &notification);
    void handleTaskChatIdUpdate(const NotificationCenter::Notification &notification);
    void handleTaskCreated(const NotificationCenter::Notification &notification);

private:
    void onStoreStatusChanged(const QString &taskId);

    QPointer<TaskScreenState> m_state;
    std::function<void()> m_reload;
    QList<QMetaObject::Connection> m_observers;
};
