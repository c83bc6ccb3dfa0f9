/*
 * Builds the Project and TaskItem records the task view tests need, giving both the owner "user-1"
 * and filling each constructor argument a case doesn't set with nullopt, false or an empty subtask
 * list. A default TaskFields gives a not-started task "task-1" titled "Write report"; a test
 * overrides only the fields it checks.
 */
#pragma once

// Records the task view tests build: tasks with only what a case needs, and
// named projects.

#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace TaskEditFixtures {

inline Project project(const QString &id, const QString &name)
{
    return Project(id, name, std::nullopt, false, QStringLiteral("user-1"), std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt);
}

struct TaskFields
{
    QString id = QStringLiteral("task-1");
    std::optional<QString> title = QStringLiteral("Write report");
    std::optional<TaskItem::TaskStatus> status = TaskItem::TaskStatus::notStarted;
    // A field left unset reaches the TaskItem constructor as nullopt, so the task has no chat,
    // project, schedule, description or source.
    std::optional<QString> chatId;
    std::optional<QString> projectId;
    std::optional<QString> scheduledTime;
    std::optional<QString> description;
    std::optional<QString> source;
};

inline TaskItem task(const TaskFields &fields = {})
{
    return TaskItem(fields.id, QStringLiteral("user-1"), fields.title, fields.description, std::nullopt, fields.status,
                    std::nullopt, QList<SubTask>{}, false, fields.chatId, fields.scheduledTime, fields.projectId,
                    fields.source);
}

} // namespace TaskEditFixtures
