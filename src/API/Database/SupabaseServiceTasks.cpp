// The task database routes of the account service, as thin calls of
// TaskRoutes with the service's own token, and the signed-in user's task list.

#include "API/Database/SupabaseService.h"

#include "API/Backend/TaskRoutes.h"
#include "API/Backend/BackendTasksResponse.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/TaskItem.h"


#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The list as the screen shows it: cancelled tasks left out, newest first by
// the creation text as sent. The backend writes one fixed ISO 8601 form, so
// text order is time order; without a time a task goes last. Runs on a worker.
QList<TaskItem> listedInOrder(const QList<TaskItem> &sent)
{
    QList<TaskItem> tasks;
    tasks.reserve(sent.size());
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(tasks),
                 [](const TaskItem &task) { return task.status() != TaskItem::TaskStatus::cancelled; });
    std::stable_sort(tasks.begin(), tasks.end(), [](const TaskItem &a, const TaskItem &b) {
        return a.createdAt().value_or(QString()) > b.createdAt().value_or(QString());
    });
    return tasks;
}

} // namespace

QCoro::Task<bool> SupabaseService::updateTaskChatId(QString taskId, QString chatId)
{
    return TaskRoutes::updateTaskChatId(std::move(taskId), std::move(chatId), this);
}

QCoro::Task<> SupabaseService::updateTaskTitle(QString taskId, QString title)
{
    return TaskRoutes::updateTaskTitle(std::move(taskId), std::move(title), this);
}

QCoro::Task<QList<TaskItem>> SupabaseService::fetchTasks()
{
    KLOG_DEBUG(Task, u"Starting task fetch"_s);
    const std::optional<AuthUser> user = currentUser();
    if (!user) {
        KLOG_WARNING(Task, u"No authenticated user found when fetching tasks"_s);
        co_return QList<TaskItem>();
    }
    QCoro::Task<BackendTasksResponse> fetching = TaskRoutes::fetchTasks(user->id());
    const BackendTasksResponse response = co_await std::move(fetching);

    // Sorting a long list takes a while: a worker does it.
    QFuture<QList<TaskItem>> ordering = QtConcurrent::run(listedInOrder, response.tasks());
    const QList<TaskItem> tasks = co_await std::move(ordering);

    KLOG_INFO(Task, u"Listing %1 of %2 tasks from backend (cancelled ones left out)"_s.arg(tasks.size())
                        .arg(response.tasks().size()));
    if (Logger::shared().isEnabled(Logger::Level::Debug)) {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const TaskItem &task = tasks.at(i);
            KLOG_DEBUG(Task, u"  [%1]: "_s.arg(i) + task.taskId()
                                 + u" (title: %1 chars, created: "_s.arg(task.title().value_or(QString()).size())
                                 + task.createdAt().value_or(u"unknown"_s) + u")"_s);
            // Titles are the user's own words: only at debug.
            KLOG_DEBUG(Task, u"  [%1] title: "_s.arg(i) + task.title().value_or(u"(untitled)"_s));
        }
    }
    co_return tasks;
}

QCoro::Task<> SupabaseService::deleteTask(QString taskId)
{
    return TaskRoutes::deleteTask(std::move(taskId), this);
}
