#pragma once

#include "KestrinShared/Models/TaskItem.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

// One event of the signed-in user's topic, already parsed. An immutable
// value: consumers switch over `value()` and never change it.
class SSEEvent
{
public:
    // The task with `taskID` now has `status`, as sent (not validated).
    struct TaskUpdate
    {
        QString taskID;
        QString status;
    };

    // A task was created; `task` is the full record when the event carried
    // one that decoded.
    struct TaskCreated
    {
        QString taskID;
        QString title;
        std::optional<QString> chatID;
        QString source;
        std::optional<TaskItem> task;
    };

    // The agent asks this program to run `command` locally.
    struct MachineCommand
    {
        QString command;
        QJsonObject parameters;
    };

    using Case = std::variant<TaskUpdate, TaskCreated, MachineCommand>;

    static SSEEvent taskUpdate(QString taskID, QString status);
    static SSEEvent taskCreated(QString taskID, QString title, std::optional<QString> chatID,
                                QString source, std::optional<TaskItem> task);
    static SSEEvent machineCommand(QString command, QJsonObject parameters);

    const Case &value() const noexcept { return m_value; }

    // The case's fields when the event is of case `T`, else null.
    template <typename T>
    const T *as() const noexcept
    {
        return std::get_if<T>(&m_value);
    }

private:
    explicit SSEEvent(Case value);

    Case m_value;
};
