#pragma once

#include "KestrinShared/Models/TaskItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// The backend's reply to a user's task list: {"tasks": [...]}. One task that
// fails to decode fails the whole reply, so no partial list is ever shown.
class BackendTasksResponse
{
public:
    explicit BackendTasksResponse(QList<TaskItem> tasks);

    static BackendTasksResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QList<TaskItem> &tasks() const noexcept { return m_tasks; }

private:
    QList<TaskItem> m_tasks;
};
