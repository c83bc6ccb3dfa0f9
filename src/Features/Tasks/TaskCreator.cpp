/*
 * Creates a task optimistically. createNewTask reads the bar, inserts a temporary task at the top
 * of the store under an uppercase UUID and starts create. When the backend replies, applyCreated
 * swaps the temporary task for the real one, selects it and opens the detail panel, then asks for
 * a reminder if a date was given. applyFailure instead removes the temporary task and shows the
 * error. The injected clock supplies every timestamp the creator writes itself.
 */
#include "Features/Tasks/TaskCreator.h"

#include "API/Backend/ResultOf.h"
#include "API/Backend/TaskRoutes.h"
#include "API/Backend/MessageRoutes.h"
#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Json/Iso8601Date.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Copies every field of task except the id, chat id and creation time, which come from the
// arguments.
TaskItem withId(const TaskItem &task, const QString &taskId, const std::optional<QString> &chatId,
                const std::optional<QString> &createdAt)
{
    return TaskItem(taskId, task.userId(), task.title(), task.description(), createdAt, task.status(),
                    task.category(), task.subtasks(), task.isGeneratingSubtasks(), chatId, task.scheduledTime(),
                    task.projectId(), task.source());
}

} // namespace

TaskCreator::TaskCreator(TaskScreenState &state, Clock clock, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

QString TaskCreator::failureText(const QString &description)
{
    return u"Couldn't create the task: "_s + description;
}

std::optional<QString> TaskCreator::defaultProjectId() const
{
    const std::optional<Project> first = m_state->appState().defaultProject();
    return first ? std::optional<QString>(first->id()) : std::nullopt;
}

QString TaskCreator::nowText() const
{
    return Iso8601Date::formatWithMilliseconds(m_clock());
}

void TaskCreator::createNewTask(const std::optional<QDateTime> &scheduledDate)
{
    TaskScreenState &state = *m_state;
    const QString title = state.newTaskText().trimmed();
    if (title.isEmpty())
        return;

    // The project comes from the bar's own choice first, then the store's selected project, then
    // the default project, which may also be none.
    std::optional<QString> projectId;
    if (state.newTaskProject())
        projectId = state.newTaskProject()->id();
    else if (state.appState().selectedProject())
        projectId = state.appState().selectedProject()->id();
    else
        projectId = defaultProjectId();

    state.setCreationErrorMessage(QString()); // this attempt answers for itself
    // This temporary id is what applyCreated and applyFailure later use to find the placeholder in
    // the store.
    const QString temporaryId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const std::optional<QString> scheduledTime =
        scheduledDate ? std::optional<QString>(Iso8601Date::formatWithMilliseconds(*scheduledDate)) : std::nullopt;
    // A minute ahead, so that tasks arriving meanwhile by creation time go after it.
    const TaskItem temporary(temporaryId, QString(), title, QString(),
                             Iso8601Date::formatWithMilliseconds(m_clock().addSecs(60)),
                             TaskItem::TaskStatus::notStarted, state.selectedTag(), QList<SubTask>{}, false,
                             std::nullopt, scheduledTime, projectId, std::nullopt);
    state.appState().addTaskFirst(temporary);
    KLOG_INFO(Task, u"Inserted temporary task "_s + temporaryId + u", %1 tasks now"_s.arg(state.taskIds().size()));
    // The bar is emptied only after the placeholder is in the store; applyFailure puts the title
    // back if the bar is still empty.
    state.setNewTaskText(QString());

    // create is not awaited here, so createNewTask returns while the request is still outstanding.
    create(title, projectId, scheduledTime, temporaryId, scheduledDate);
}

// The arguments are taken by value so they stay alive in the coroutine frame across the co_await.
QCoro::Task<> TaskCreator::create(QString title, std::optional<QString> projectId,
                                  std::optional<QString> scheduledTime, QString temporaryId,
                                  std::optional<QDateTime> scheduledDate)
{
    QPointer<TaskCreator> self(this);
    // The category is the tag selected when the request starts.
    const QString category = m_state->selectedTag();
    QCoro::Task<BackendResult<TaskItem>> request =
        resultOf(TaskRoutes::createTask(title, projectId, QString(), category, QString(), scheduledTime));
    const BackendResult<TaskItem> outcome = co_await std::move(request);
    // The object or the screen state can be gone by the time the reply comes; then nothing is
    // applied.
    if (!self || !self->m_state)
        co_return;
    if (!outcome.isSuccess()) {
        const QString failure = outcome.errorDescription();
        KLOG_ERROR(Task, u"Failed to create task: "_s + failure);
        self->applyFailure(temporaryId, title, failure);
        co_return;
    }
    const TaskItem &created = outcome.value();
    KLOG_INFO(Task, u"✅ Backend returned created task with ID: "_s + created.taskId()
                        + u", chatId: "_s + created.chatId().value_or(u"nil"_s));
    self->applyCreated(created, temporaryId, title, scheduledDate);
}

void TaskCreator::applyCreated(const TaskItem &created, const QString &temporaryId, const QString &title,
                               const std::optional<QDateTime> &scheduledDate)
{
    TaskScreenState &state = *m_state;
    AppState &appState = state.appState();
    const QString taskId = created.taskId();

    // The created event may have beaten this reply: the store's copy keeps a chat it got meanwhile.
    const std::optional<TaskItem> earlier = state.task(taskId);
    // The chat id comes from the reply first, then from a copy already stored under the real id,
    // else none.
    const std::optional<QString> knownChatId = created.chatId() ? created.chatId()
                                               : earlier        ? earlier->chatId()
                                                                : std::nullopt;
    const std::optional<TaskItem> temporary = state.task(temporaryId);
    TaskItem shown = created;
    // The placeholder must be both listed and readable from the store for its fields to be kept.
    if (state.isListed(temporaryId) && temporary) {
        KLOG_INFO(Task, u"Found temp task at index %1, replacing with real task"_s.arg(state.indexOf(temporaryId)));
        // The placeholder's creation time, a minute ahead, is kept so its place in the list holds;
        // the current time is used only if it had none.
        shown = withId(*temporary, taskId, knownChatId ? knownChatId : temporary->chatId(),
                       temporary->createdAt() ? temporary->createdAt() : std::optional<QString>(nowText()));
        // The real task takes the temporary one's place, with a chat linked
        // before this reply came, and is listed once.
        appState.replaceTask(temporaryId, shown);
        if (state.selectedTaskId() == temporaryId)
            KLOG_INFO(Task, u"Updated selectedTask from temp ID "_s + temporaryId + u" to real ID "_s + taskId);
        // The new task becomes selected whether or not the placeholder had been selected.
        state.setSelectedTaskId(taskId);
        appState.setShowTaskDetail(true);
        KLOG_INFO(Task, u"Auto-opened task detail for new task: "_s + taskId);
    } else {
        // Without a placeholder, the reply's own fields are used with the current time as creation
        // time.
        shown = withId(created, taskId, knownChatId, nowText());
        appState.replaceTask(temporaryId, shown);
        KLOG_WARNING(Task, u"Couldn't find temp task, added created task at beginning"_s);
        state.setSelectedTaskId(taskId);
        appState.setShowTaskDetail(true);
        KLOG_INFO(Task, u"Auto-opened task detail for new task (fallback): "_s + taskId);
    }
    // The reminder goes out only for a scheduled task, after the store holds it under its real id.
    if (scheduledDate)
        scheduleReminder(taskId, title, *scheduledDate);
}

void TaskCreator::applyFailure(const QString &temporaryId, const QString &title, const QString &description)
{
    TaskScreenState &state = *m_state;
    state.appState().removeTask(temporaryId);
    // Nothing typed is lost: the title goes back unless something new was typed.
    if (state.newTaskText().isEmpty())
        state.setNewTaskText(title);
    state.setCreationErrorMessage(failureText(description));
}

void TaskCreator::scheduleReminder(const QString &taskId, const QString &title, const QDateTime &date) const
{
    const QString content = u"Schedule a reminder for the task '"_s + title + u"' at "_s
                            + Iso8601Date::formatWithMilliseconds(date);
    const QJsonObject payload{{u"content"_s, content},
                              {u"type"_s, u"text"_s},
                              {u"chat_id"_s, QString()},
                              {u"task_id"_s, taskId}};
    // The callback only logs the outcome; it captures the title by value because it may run after
    // this call has returned.
    MessageRoutes::sendMessage(payload, [title](bool accepted, const std::optional<QString> &) {
        if (accepted)
            KLOG_INFO(Task, u"Successfully scheduled reminder for task: "_s + title);
        else
            KLOG_ERROR(Task, u"Failed to schedule reminder for task: "_s + title + u", error: unknown"_s);
    });
}
