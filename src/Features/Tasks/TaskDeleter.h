#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class SupabaseService;
class TaskScreenState;

// Deletes tasks once the backend has confirmed it: one from its row, or the
// multi-selection through POST "/tasks/bulk-delete" after the user confirmed.
class TaskDeleter : public QObject
{
    Q_OBJECT

public:
    TaskDeleter(TaskScreenState &state, SupabaseService &account, std::function<void()> reload,
                QObject *parent = nullptr);

    QCoro::Task<> deleteTask(QString taskId);
    // The header's delete control: asks for confirmation when something is picked.
    void requestBulkDelete();
    QCoro::Task<> deleteSelectedTasks();

    // "Are you sure you want to delete 2 tasks?"
    static QString confirmationMessage(int count);
    static QString failureText(const QString &description);

Q_SIGNALS:
    void deletionFinished();

private:
    void removeLocally(const QString &taskId);

    QPointer<TaskScreenState> m_state;
    QPointer<SupabaseService> m_account;
    std::function<void()> m_reload;
};
