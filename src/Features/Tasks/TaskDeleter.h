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
// What failed is kept while its error line shows, so Retry deletes it again.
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
    // True while the screen's error is a failed deletion that can be sent again.
    bool canRetry() const { return !m_failedIds.isEmpty(); }
    // Deletes again, the same way, the tasks whose deletion failed last.
    QCoro::Task<> retryFailed();

    // "Are you sure you want to delete 2 tasks?"
    static QString confirmationMessage(int count);
    static QString failureText(const QString &description);

Q_SIGNALS:
    void deletionFinished();

private:
    void removeLocally(const QString &taskId);
    QCoro::Task<> deleteMany(QStringList ids);
    void showFailure(const QString &message, QStringList failedIds, bool single);

    QStringList m_failedIds;
    bool m_failedSingle = false;
    QString m_failureMessage;

    QPointer<TaskScreenState> m_state;
    QPointer<SupabaseService> m_account;
    std::function<void()> m_reload;
};
