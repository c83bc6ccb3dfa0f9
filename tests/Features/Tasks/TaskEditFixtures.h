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

struct TaskSpec
{
    QString id = QStringLiteral("task-1");
    std::optional<QString> title = QStringLiteral("Write report");
    std::optional<TaskItem::TaskStatus> status = TaskItem::TaskStatus::notStarted;
    std::optional<QString> chatId;
    std::optional<QString> projectId;
    std::optional<QString> scheduledTime;
    std::optional<QString> description;
    std::optional<QString> source;
};

inline TaskItem task(const TaskSpec &spec = {})
{
    return TaskItem(spec.id, QStringLiteral("user-1"), spec.title, spec.description, std::nullopt, spec.status,
                    std::nullopt, QList<SubTask>{}, false, spec.chatId, spec.scheduledTime, spec.projectId,
                    spec.source);
}

} // namespace TaskEditFixtures
