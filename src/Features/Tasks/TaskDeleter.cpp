/*
 * Deletes tasks one at a time or in bulk and keeps a retry list for the last failure it showed.
 * Each deletion awaits the backend, stops if this object or the screen state is gone, and then
 * either removes the confirmed tasks from the store or records the failed ids with an error
 * message. The constructor's connection empties the retry list once the error line shows anything
 * else, and retryFailed replays the recorded ids by the same path that failed. Every deletion that
 * reaches a result emits deletionFinished.
 */
#include "Features/Tasks/TaskDeleter.h"

#include "API/Backend/ResultOf.h"
#include "API/Backend/TaskRoutes.h"
#include "API/Backend/BulkDeleteResponse.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

TaskDeleter::TaskDeleter(TaskScreenState &state, SupabaseService &account, std::function<void()> reload,
                         QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_account(&account)
    , m_reload(std::move(reload))
{
    // Another error (or none) in the line: its Retry is no longer ours.
    connect(&state, &TaskScreenState::errorMessageChanged, this, [this] {
        // The retry list belongs only to the message showFailure set, so any other text, or an
        // empty line, drops it.
        if (m_state && m_state->errorMessage() != m_failureMessage)
            m_failedIds.clear();
    });
}

void TaskDeleter::showFailure(const QString &message, QStringList failedIds, bool single)
{
    // The message is recorded before it is shown, so the change signal this raises matches it in
    // the handler.
    m_failureMessage = message;
    m_state->setErrorMessage(message);
    m_failedIds = std::move(failedIds);
    m_failedSingle = single;
}

QCoro::Task<> TaskDeleter::retryFailed()
{
    if (!m_state || m_failedIds.isEmpty())
        co_return;
    // The ids are taken out before the error line is cleared, because clearing it triggers the
    // handler that empties the list.
    const QStringList ids = std::exchange(m_failedIds, {});
    const bool single = m_failedSingle;
    m_state->setErrorMessage(QString());
    if (single)
        co_await deleteTask(ids.first());
    else
        co_await deleteMany(ids);
}

QString TaskDeleter::confirmationMessage(int count)
{
    // Count 1 gives "delete 1 task?" and 3 gives "delete 3 tasks?".
    return u"Are you sure you want to delete %1 task%2?"_s.arg(count).arg(count == 1 ? QString() : u"s"_s);
}

QString TaskDeleter::failureText(const QString &description)
{
    return u"Couldn't delete: "_s + description;
}

void TaskDeleter::removeLocally(const QString &taskId)
{
    TaskScreenState &state = *m_state;
    // The open task goes away: its panel closes.
    const bool wasOpen = state.selectedTaskId() == taskId;
    state.appState().removeTask(taskId);
    if (wasOpen) {
        state.setSelectedTaskId(std::nullopt);
        state.appState().setShowTaskDetail(false);
    }
}

QCoro::Task<> TaskDeleter::deleteTask(QString taskId)
{
    if (!m_state || !m_account)
        co_return;
    QPointer<TaskDeleter> self(this);
    QCoro::Task<BackendResult<std::monostate>> request = resultOf(m_account->deleteTask(taskId));
    const BackendResult<std::monostate> outcome = co_await std::move(request);
    if (!self || !self->m_state)
        co_return;
    if (!outcome.isSuccess()) {
        const QString failure = outcome.errorDescription();
        KLOG_ERROR(Task, u"Failed to delete task "_s + taskId + u": "_s + failure);
        // A single failure records its one id with single set, so Retry goes back through
        // deleteTask.
        self->showFailure(failureText(failure), {taskId}, true);
    } else {
        self->removeLocally(taskId);
        KLOG_INFO(Task, u"✅ Deleted task "_s + taskId);
    }
    Q_EMIT self->deletionFinished();
}

void TaskDeleter::requestBulkDelete()
{
    // The confirmation is shown only when at least one task is selected.
    if (m_state->selectedTasks().isEmpty())
        return;
    m_state->setShowDeleteConfirmation(true);
}

QCoro::Task<> TaskDeleter::deleteSelectedTasks()
{
    if (!m_state || m_state->selectedTasks().isEmpty())
        co_return;
    const QSet<QString> selected = m_state->selectedTasks();
    // The ids follow the set's iteration order, which is unspecified.
    co_await deleteMany(QStringList(selected.cbegin(), selected.cend()));
}

QCoro::Task<> TaskDeleter::deleteMany(QStringList ids)
{
    QPointer<TaskDeleter> self(this);
    QCoro::Task<BackendResult<BulkDeleteResponse>> request = resultOf(TaskRoutes::bulkDeleteTasks(ids));
    const BackendResult<BulkDeleteResponse> outcome = co_await std::move(request);
    if (!self || !self->m_state)
        co_return;
    TaskScreenState &state = *self->m_state;
    if (!outcome.isSuccess()) {
        const QString failure = outcome.errorDescription();
        KLOG_ERROR(Task, u"Failed to bulk delete tasks: "_s + failure);
        // On a failed request the selection and selecting mode are cleared, and every requested id
        // is kept for Retry.
        state.setSelectedTasks({});
        state.setIsSelecting(false);
        self->showFailure(failureText(failure), ids, false);
        // The backend may have deleted some of them: the list is asked again.
        if (self->m_reload)
            self->m_reload();
        Q_EMIT self->deletionFinished();
        co_return;
    }
    const BulkDeleteResponse &response = outcome.value();
    KLOG_INFO(Task, u"✅ Bulk deleted %1 tasks"_s.arg(response.deletedCount()));
    // Only the ids the backend reports as deleted leave the store.
    for (const QString &taskId : response.deletedTasks())
        self->removeLocally(taskId);
    state.setSelectedTasks({});
    state.setIsSelecting(false);
    // A partial failure shows its count, such as "Couldn't delete 2 tasks.", and keeps only those
    // failed ids for Retry.
    if (!response.failedTasks().isEmpty()) {
        const qsizetype failed = response.failedTasks().size();
        KLOG_WARNING(Task, u"Failed to delete %1 tasks"_s.arg(failed));
        QStringList failedIds;
        for (const BulkDeleteResponse::FailedTask &entry : response.failedTasks())
            failedIds.append(entry.taskId);
        self->showFailure(u"Couldn't delete %1 task%2."_s.arg(failed).arg(failed == 1 ? QString() : u"s"_s),
                          failedIds, false);
    }
    Q_EMIT self->deletionFinished();
}
