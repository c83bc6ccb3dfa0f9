#pragma once

#include "KestrinShared/Models/TaskItem.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class TaskScreenState;

// Creates tasks from the creation bar or the new-task modal: a temporary
// task shows at the top at once, POST "/create_task" runs, and the backend's
// task takes the temporary one's place and opens in the detail panel. A
// failure takes the temporary task away, puts the title back into an empty
// bar and shows the error line.
class TaskCreator : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    TaskCreator(TaskScreenState &state, Clock clock = {}, QObject *parent = nullptr);

    // Reads the bar's text and project now; returns at once. Nothing happens
    // for a blank text.
    void createNewTask(const std::optional<QDateTime> &scheduledDate = std::nullopt);

    // The first project's id, or none.
    std::optional<QString> defaultProjectId() const;

    static QString failureText(const QString &description);

private:
    QCoro::Task<> create(QString title, std::optional<QString> projectId, std::optional<QString> scheduledTime,
                         QString temporaryId, std::optional<QDateTime> scheduledDate);
    void applyCreated(const TaskItem &created, const QString &temporaryId, const QString &title,
                      const std::optional<QDateTime> &scheduledDate);
    void applyFailure(const QString &temporaryId, const QString &title, const QString &description);
    void scheduleReminder(const QString &taskId, const QString &title, const QDateTime &date) const;
    QString nowText() const;

    QPointer<TaskScreenState> m_state;
    Clock m_clock;
};
