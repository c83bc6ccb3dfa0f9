#include "Features/Tasks/TaskLiveUpdates.h"

#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Json/Iso8601Date.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> textValue(const QVariantMap &userInfo, const QString &key)
{
    const auto found = userInfo.constFind(key);
    if (found == userInfo.constEnd() || found->metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return found->toString();
}

std::optional<QDateTime> creationTime(const TaskItem &task)
{
    // Fractional seconds first, then whole seconds: both forms parse here.
    return Iso8601Date::parse(task.createdAt().value_or(QString()));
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
}

void TaskLiveUpdates::detach()
{
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        QObject::disconnect(observer);
    m_observers.clear();
}

void TaskLiveUpdates::handleTaskStatusUpdate(const NotificationCenter::Notification &notification)
{
    const std::optional<QString> taskId = textValue(notification.userInfo, u"taskId"_s);
    const std::optional<QString> statusText = textValue(notification.userInfo, u"status"_s);
    if (!taskId || !statusText) {
        KLOG_WARNING(Task, u"handleSSETaskUpdate: Missing or invalid userInfo in notification"_s);
        return;
    }
    TaskScreenState &state = *m_state;
    const qsizetype index = state.indexOf(*taskId);
    if (index < 0) {
        if (m_reload)
            m_reload();
        return;
    }
    const std::optional<TaskItem::TaskStatus> status = TaskItem::taskStatusFromRawValue(*statusText);
    if (!status)
        return;
    const TaskItem previous = state.tasks().at(index);
    // Only the status changes: the task stays in its project and group.
    const TaskItem updated = previous.withUpdatedStatus(*status);
    state.replaceTask(index, updated);
    if (state.selectedTask() && state.selectedTask()->taskId() == *taskId)
        state.setSelectedTask(updated);
    if (previous.status() != status) {
        NotificationCenter::defaultCenter().post(NotificationNames::taskStatusChanged, nullptr,
                                                 {{NotificationNames::objectKey, *taskId}});
    }
}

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
    QStringList ids;
    ids.reserve(state.tasks().size());
    for (const TaskItem &task : state.tasks())
        ids.append(task.taskId());
    KLOG_INFO(Task, u"Looking for task "_s + *taskId + u" among %1 tasks"_s.arg(ids.size()));

    const qsizetype index = state.indexOf(*taskId);
    if (index < 0) {
        KLOG_ERROR(Task, u"❌ Task with ID "_s + *taskId + u" not found in tasks array! This TaskView instance has %1 tasks"_s.arg(ids.size()));
        KLOG_ERROR(Task, u"Expected task ID: "_s + *taskId);
        KLOG_ERROR(Task, u"Available task IDs: "_s + ids.join(u", "_s));
        KLOG_INFO(Task, u"💾 Storing pending chat ID update for task "_s + *taskId);
        state.pendingChatIdUpdates().insert(*taskId, *chatId);
        return;
    }
    TaskItem updated = state.tasks().at(index);
    const QString previous = updated.chatId().value_or(u"nil"_s);
    updated.setChatId(*chatId);
    state.replaceTask(index, updated);
    KLOG_INFO(Task, u"✅ Updated chat_id for task "_s + *taskId + u" from "_s + previous + u" to "_s + *chatId);
    KLOG_INFO(Task, u"📊 Task after update: taskId="_s + *taskId + u", chatId="_s + *chatId);
    AppState &appState = state.appState();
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
    TaskScreenState &state = *m_state;
    const qsizetype existing = state.indexOf(task->taskId());
    if (existing >= 0) {
        state.replaceTask(existing, *task);
    } else {
        const QDateTime newTime = creationTime(*task).value_or(QDateTime::currentDateTimeUtc());
        qsizetype index = state.tasks().size();
        for (qsizetype i = 0; i < state.tasks().size(); ++i) {
            const std::optional<QDateTime> time = creationTime(state.tasks().at(i));
            // Unreadable times count as the distant past.
            if (!time || *time < newTime) {
                index = i;
                break;
            }
        }
        state.insertTask(index, *task);
    }
    state.appState().upsertTask(*task);
}
