// The task database routes of the account service, as thin calls of
// TaskRoutes with the service's own token, and the signed-in user's task list.

#include "API/Database/SupabaseService.h"

#include "API/Backend/TaskRoutes.h"
#include "API/Backend/BackendTasksResponse.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/TaskItem.h"


#include <algorithm>

using namespace Qt::StringLiterals;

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
    const BackendTasksResponse response = co_await TaskRoutes::fetchTasks(user->id());

    QList<TaskItem> tasks;
    std::copy_if(response.tasks().begin(), response.tasks().end(), std::back_inserter(tasks),
                 [](const TaskItem &task) { return task.status() != TaskItem::TaskStatus::cancelled; });
    // Newest first by the creation text as sent; the backend writes one fixed
    // ISO 8601 form, so text order is time order. Without a time a task goes last.
    std::stable_sort(tasks.begin(), tasks.end(), [](const TaskItem &a, const TaskItem &b) {
        return a.createdAt().value_or(QString()) > b.createdAt().value_or(QString());
    });

    KLOG_INFO(Task, u"\U0001F4CB Tasks from backend (in order):"_s);
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskItem &task = tasks.at(i);
        // Titles are the user's own words: only at debug.
        KLOG_INFO(Task, u"  [%1]: "_s.arg(i) + task.taskId()
                            + u" (title: %1 chars, created: "_s.arg(task.title().value_or(QString()).size())
                            + task.createdAt().value_or(u"unknown"_s) + u")"_s);
        KLOG_DEBUG(Task, u"  [%1] title: "_s.arg(i) + task.title().value_or(u"(untitled)"_s));
    }
    co_return tasks;
}

QCoro::Task<> SupabaseService::deleteTask(QString taskId)
{
    return TaskRoutes::deleteTask(std::move(taskId), this);
}
