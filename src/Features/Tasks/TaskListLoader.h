#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class SupabaseService;
class TaskScreenState;

// Loads the signed-in user's tasks into the store and lists them on the
// screen, in the backend's order. Loads may overlap: only the newest one applies its answer, and the
// screen shows loading until that one has ended. A failed load keeps the
// list it had and puts up the error line.
class TaskListLoader : public QObject
{
    Q_OBJECT

public:
    TaskListLoader(TaskScreenState &state, SupabaseService &account, QObject *parent = nullptr);

    // Starts a load and returns at once.
    void reload();
    QCoro::Task<> loadTasks();

    static QString failureText(const QString &description);

Q_SIGNALS:
    void loadFinished(bool succeeded);

private:
    QPointer<TaskScreenState> m_state;
    QPointer<SupabaseService> m_account;
    quint64 m_newestLoad = 0;
};
