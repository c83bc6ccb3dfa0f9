#pragma once

#include "KestrinShared/Models/SubTask.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One task of the user. Tasks are identified, and compared, by `taskId`
// alone: two copies that differ in status or title are still the same task.
// Only the chat, the steps, the step-generation flag and the scheduled time
// may change after construction; a different status means a new copy
// (`withUpdatedStatus`).
class TaskItem
{
public:
    enum class TaskStatus { notStarted, inProgress, completed, cancelled };

    TaskItem(QString taskId, QString userId, std::optional<QString> title,
             std::optional<QString> description, std::optional<QString> createdAt,
             std::optional<TaskStatus> status, std::optional<QString> category,
             std::optional<QList<SubTask>> subtasks, std::optional<bool> isGeneratingSubtasks,
             std::optional<QString> chatId, std::optional<QString> scheduledTime,
             std::optional<QString> projectId, std::optional<QString> source);

    // The text value of a status as the backend sends it ("not_started", ...).
    static QString rawValue(TaskStatus status);
    // Exact, case-sensitive match against the four text values.
    static std::optional<TaskStatus> taskStatusFromRawValue(const QString &rawValue);
    static const QList<TaskStatus> &allTaskStatuses();

    const QString &id() const noexcept { return m_taskId; }

    const QString &taskId() const noexcept { return m_taskId; }
    const std::optional<QString> &createdAt() const noexcept { return m_createdAt; }
    const QString &userId() const noexcept { return m_userId; }
    const std::optional<QString> &title() const noexcept { return m_title; }
    const std::optional<TaskStatus> &status() const noexcept { return m_status; }
    const std::optional<QString> &chatId() const noexcept { return m_chatId; }
    const std::optional<QString> &projectId() const noexcept { return m_projectId; }
    const std::optional<QString> &source() const noexcept { return m_source; }
    const std::optional<QString> &description() const noexcept { return m_description; }
    const std::optional<QString> &category() const noexcept { return m_category; }
    const std::optional<QList<SubTask>> &subtasks() const noexcept { return m_subtasks; }
    const std::optional<bool> &isGeneratingSubtasks() const noexcept { return m_isGeneratingSubtasks; }
    const std::optional<QString> &scheduledTime() const noexcept { return m_scheduledTime; }

    void setChatId(std::optional<QString> chatId) { m_chatId = std::move(chatId); }
    void setSubtasks(std::optional<QList<SubTask>> subtasks) { m_subtasks = std::move(subtasks); }
    void setIsGeneratingSubtasks(std::optional<bool> generating) { m_isGeneratingSubtasks = generating; }
    void setScheduledTime(std::optional<QString> scheduledTime) { m_scheduledTime = std::move(scheduledTime); }

    // A copy with `status` replaced; this task is left as it is.
    TaskItem withUpdatedStatus(TaskStatus status) const;
    // The same with the status left out (a status text this program does not know).
    TaskItem withUpdatedStatus(std::optional<TaskStatus> status) const;

    bool operator==(const TaskItem &other) const { return m_taskId == other.m_taskId; }

    // An unknown status text fails the task. A malformed "subtasks" value
    // never does: it falls back to a list of step titles, else to no steps.
    static TaskItem fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

private:
    QString m_taskId;
    std::optional<QString> m_createdAt;
    QString m_userId;
    std::optional<QString> m_title;
    std::optional<TaskStatus> m_status;
    std::optional<QString> m_chatId;
    std::optional<QString> m_projectId;
    std::optional<QString> m_source;
    std::optional<QString> m_description;
    std::optional<QString> m_category;
    std::optional<QList<SubTask>> m_subtasks;
    std::optional<bool> m_isGeneratingSubtasks;
    std::optional<QString> m_scheduledTime;
};
