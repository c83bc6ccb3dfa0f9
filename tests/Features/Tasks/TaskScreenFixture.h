#pragma once

// What the task screen's tests share: the store's fixture (a fake backend
// that is also the sign-in point, a clock, user defaults of their own), a
// signed-in account service, and tasks and projects made in one line.

#include "AppStateFixture.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <optional>

namespace TaskFixtures {

inline std::optional<QString> given(const QString &text)
{
    return text == QStringLiteral("-") ? std::nullopt : std::optional<QString>(text);
}

// A task; "-" leaves a text field out. Status "-" is no status.
inline TaskItem task(const QString &id, const QString &status = QStringLiteral("not_started"),
                     const QString &projectId = QStringLiteral("p1"), const QString &title = QString(),
                     const QString &createdAt = QStringLiteral("-"), const QString &chatId = QStringLiteral("-"),
                     const QString &description = QStringLiteral("-"))
{
    return TaskItem(id, QStringLiteral("user-1"), title.isNull() ? std::optional<QString>(QStringLiteral("Task ") + id) : given(title),
                    given(description), given(createdAt), TaskItem::taskStatusFromRawValue(status),
                    QStringLiteral("work"), QList<SubTask>{}, false, given(chatId), std::nullopt, given(projectId),
                    QStringLiteral("manual"));
}

inline Project project(const QString &id, const QString &name = QString(), bool shareable = false)
{
    return Project(id, name.isNull() ? QStringLiteral("Project ") + id : name, std::nullopt, shareable, QStringLiteral("user-1"),
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

inline QByteArray taskListBody(const QList<TaskItem> &tasks)
{
    QJsonArray array;
    for (const TaskItem &item : tasks)
        array.append(item.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("tasks"), array}}).toJson(QJsonDocument::Compact);
}

inline QByteArray projectListBody(const QList<Project> &projects)
{
    QJsonArray array;
    for (const Project &item : projects)
        array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

inline QStringList ids(const QList<TaskItem> &tasks)
{
    QStringList result;
    for (const TaskItem &item : tasks)
        result.append(item.taskId());
    return result;
}

// Puts the tasks into the store as a list loaded for user-1, which the
// screen lists, in this order.
inline void listTasks(AppState &store, TaskScreenState &state, const QList<TaskItem> &tasks)
{
    store.insertTasks(tasks);
    store.setListedTaskIds(QStringLiteral("user-1"), ids(tasks));
    QCOMPARE(state.taskIds(), ids(tasks));
}

inline const QString taskListPath = QStringLiteral("/tasks/user/user-1/memberships");

} // namespace TaskFixtures

class TaskScreenFixture
{
public:
    // Call once per test process.
    bool start()
    {
        if (!m_store.start() || !m_account.start())
            return false;
        m_store.backend().on("GET", QStringLiteral("/projects"), FakeBackend::Reply::json(200, "[]"));
        return true;
    }

    std::unique_ptr<AppState> makeStore()
    {
        AppState::Services services;
        services.account = &m_account.service();
        return m_store.makeStore(services);
    }

    SupabaseService &account() { return m_account.service(); }
    FakeBackend &backend() { return m_store.backend(); }
    AppStateFixture &storeFixture() { return m_store; }

private:
    AppStateFixture m_store;
    SignedInAccount m_account;
};
