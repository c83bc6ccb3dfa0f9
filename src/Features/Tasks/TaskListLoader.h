#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class SupabaseService;
class TaskScreenState;

// Loads the signed-in user's tasks into the store and lists them on the
// screen, in the backend's order. Loads may overlap: only the newest one
// applies its answer, and the screen's loading flag stays up until that one
// has ended. A failed load keeps the list it had and puts up the error line.
// The store keeps the order of the last load, so a screen made later lists
// it at once and loads in the background.
class TaskListLoader : public QObject
{
    Q_OBJECT

public:
    TaskListLoader(TaskScreenState &state, SupabaseService &account, QObject *parent = nullptr);

    // Lists the store's tasks in the order of the last load, without asking
    // the backend; false (and nothing listed) when no load has run yet.
    bool showStoredTasks();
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
