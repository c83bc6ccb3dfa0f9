#include "Features/Tasks/TaskListLoader.h"

#include "API/Backend/ResultOf.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"

#include <QCoro/QCoroTimer>

#include <QSet>

#include <algorithm>
#include <chrono>
#include <span>

using namespace Qt::StringLiterals;

namespace {

// Tasks written to the store in one turn of the event loop.
constexpr qsizetype kStoreSlice = 5'000;

} // namespace

TaskListLoader::TaskListLoader(TaskScreenState &state, SupabaseService &account, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_account(&account)
{
}

QString TaskListLoader::failureText(const QString &description)
{
    return u"Couldn't load your tasks: "_s + description;
}

bool TaskListLoader::showStoredTasks()
{
    if (!m_state || !m_account)
        return false;
    const std::optional<AuthUser> user = m_account->currentUser();
    if (!user)
        return false;
    if (!m_state->showListedTasks(user->id()))
        return false;
    m_state->setIsLoading(false);
    return true;
}

void TaskListLoader::reload()
{
    loadTasks();
}

QCoro::Task<> TaskListLoader::loadTasks()
{
    if (!m_state || !m_account)
        co_return;
    const quint64 load = ++m_newestLoad;
    m_state->setIsLoading(true);
    QPointer<TaskListLoader> self(this);
    const std::optional<AuthUser> user = m_account->currentUser();
    const QString owner = user ? user->id() : QString();
    // What the store held as the load began: those the answer no longer
    // lists are gone, while a task that arrives meanwhile (one just created)
    // is not the answer's to judge.
    const QList<QString> heldBefore = m_state->appState().tasks().keys();

    QCoro::Task<BackendResult<QList<TaskItem>>> fetch = resultOf(m_account->fetchTasks());
    const BackendResult<QList<TaskItem>> outcome = co_await std::move(fetch);
    // A newer load owns the list and the loading flag now.
    if (!self || !self->m_state || load != self->m_newestLoad)
        co_return;
    TaskScreenState &state = *self->m_state;

    if (!outcome.isSuccess()) {
        const QString failure = outcome.errorDescription();
        KLOG_ERROR(Task, u"Failed to fetch tasks from backend: "_s + failure);
        // The list stays as it was; the user gets one line with Retry.
        state.setLoadErrorMessage(failureText(failure));
        state.setIsLoading(false);
        Q_EMIT self->loadFinished(false);
        co_return;
    }

    const QList<TaskItem> &tasks = outcome.value();
    if (Logger::shared().isEnabled(Logger::Level::Debug)) {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const TaskItem &task = tasks.at(i);
            KLOG_DEBUG(Task, u"  [%1] %2 chars, created: "_s.arg(i).arg(task.title().value_or(QString()).size())
                                 + task.createdAt().value_or(u"unknown"_s) + u", chat: "_s
                                 + task.chatId().value_or(u"nil"_s));
            KLOG_DEBUG(Task, u"  [%1] title: "_s.arg(i) + task.title().value_or(QString()));
        }
    }
    // A long list goes into the store a slice per turn of the event loop, so
    // the window never waits for all of it at once. The listed ids (each
    // once, in the backend's order) and the known chats are gathered along.
    QStringList taskIds;
    taskIds.reserve(tasks.size());
    QSet<QString> listed;
    listed.reserve(tasks.size());
    qsizetype withChat = 0;
    for (qsizetype from = 0; from < tasks.size(); from += kStoreSlice) {
        if (from > 0) {
            QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(nextTurn);
            if (!self || !self->m_state || load != self->m_newestLoad)
                co_return;
        }
        AppState &appState = self->m_state->appState();
        const std::span<const TaskItem> slice(tasks.constData() + from, std::min(kStoreSlice, tasks.size() - from));
        appState.insertTasks(slice);
        for (const TaskItem &task : slice) {
            const qsizetype before = listed.size();
            listed.insert(task.taskId());
            if (listed.size() != before)
                taskIds.append(task.taskId());
            const QString chatId = task.chatId().value_or(QString()).trimmed();
            if (!chatId.isEmpty()) {
                appState.registerKnownChat(chatId);
                ++withChat;
            }
        }
    }
    TaskScreenState &listing = *self->m_state;
    AppState &appState = listing.appState();
    QSet<QString> gone;
    for (const QString &taskId : heldBefore) {
        if (!listed.contains(taskId))
            gone.insert(taskId);
    }
    appState.removeTasks(gone);
    // The screen lists what the store keeps as the loaded list.
    appState.setListedTaskIds(owner, taskIds);
    KLOG_INFO(Task, u"Loaded %1 tasks into the list (%2 with a chat)"_s.arg(tasks.size()).arg(withChat));
    // What an action reported (a failed delete) stays until the user acts.
    listing.clearLoadError();
    listing.setIsLoading(false);
    Q_EMIT self->loadFinished(true);
}
