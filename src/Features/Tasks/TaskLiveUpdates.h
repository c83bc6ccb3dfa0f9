#pragma once

#include "Utilities/Notifications/NotificationCenter.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class TaskScreenState;

// Keeps the screen's list in step with what happens elsewhere while the
// screen is shown: status changes and created tasks relayed by the store,
// chat ids found by the chat screen and the members popover, and the detail
// panel's request to reload. After applying a status change it posts
// "TaskStatusChanged" with the task id under the user-info key "object".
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
    QPointer<TaskScreenState> m_state;
    std::function<void()> m_reload;
    QList<QMetaObject::Connection> m_observers;
};
