#pragma once

#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// The task benches' data: open tasks spread over five projects, newest first.
namespace BenchTasks {

constexpr int ProjectsUsed = 5;

inline Project makeProject(int i)
{
    using namespace Qt::StringLiterals;
    return Project(u"project-%1"_s.arg(i), u"Project %1"_s.arg(i), std::nullopt, false, u"user-1"_s, std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt);
}

inline QList<TaskItem> makeTasks(int count)
{
    using namespace Qt::StringLiterals;
    QList<TaskItem> tasks;
    tasks.reserve(count);
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        tasks.append(TaskItem(u"task-%1"_s.arg(i), u"user-1"_s, u"Prepare the quarterly report %1"_s.arg(i),
                              u"Collect numbers from every team."_s, start.addSecs(-60 * i).toString(Qt::ISODate),
                              TaskItem::TaskStatus::notStarted, u"work"_s, QList<SubTask>{}, false, std::nullopt,
                              std::nullopt, u"project-%1"_s.arg(i % ProjectsUsed), std::nullopt));
    }
    return tasks;
}

// The backend's reply to the task-list route, {"tasks": [...]}, with makeTasks(count).
inline QByteArray taskListReply(int count)
{
    QJsonArray array;
    for (const TaskItem &task : makeTasks(count))
        array.append(task.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("tasks"), array}}).toJson(QJsonDocument::Compact);
}

// The backend's reply to the project route: the projects the tasks use.
inline QByteArray projectListReply()
{
    QJsonArray array;
    for (int i = 0; i < ProjectsUsed; ++i)
        array.append(makeProject(i).toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace BenchTasks
