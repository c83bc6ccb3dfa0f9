/*
 * Builds user-topic events. Each factory moves its arguments into one case struct and wraps it
 * through the private constructor; value() and as<T>() read it back.
 */
#include "API/Backend/SSE/SSEEvent.h"

#include <utility>

SSEEvent::SSEEvent(Case value)
    : m_value(std::move(value))
{
}

SSEEvent SSEEvent::taskUpdate(QString taskID, QString status)
{
    return SSEEvent(TaskUpdate{std::move(taskID), std::move(status)});
}

SSEEvent SSEEvent::taskCreated(QString taskID, QString title, std::optional<QString> chatID,
                               QString source, std::optional<TaskItem> task)
{
    return SSEEvent(TaskCreated{std::move(taskID), std::move(title), std::move(chatID),
                                std::move(source), std::move(task)});
}

// Command and parameters are stored as given; nothing here checks them.
SSEEvent SSEEvent::machineCommand(QString command, QJsonObject parameters)
{
    return SSEEvent(MachineCommand{std::move(command), std::move(parameters)});
}
