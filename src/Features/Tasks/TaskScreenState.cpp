/*
 * Holds the task screen's view state on top of the shared AppState store: the ordered list of
 * listed task ids, filters, search, selection, dialogs and error lines. Task contents live only in
 * the store; m_taskIds holds ids, and tasks(), filteredTasks() and the counts look each id up in
 * the store and skip the ones it lacks. The constructor follows the store's signals to keep the
 * list in step: a task added first goes to the top, a replaced id keeps its place, a changed task
 * is inserted by creation time when unlisted or removed when gone, and a newly loaded list
 * replaces the ids wholesale. Most setters emit their signal only when the value actually changes.
 */
#include "Features/Tasks/TaskScreenState.h"

#include "AppState/AppState.h"
#include "KestrinShared/Json/Iso8601Date.h"

#include <QProcessEnvironment>

#include <algorithm>
#include <utility>

namespace {

// Two empty optionals match, an empty and a set one never do, and two set ones compare with
// Project's operator==.
bool sameProject(const std::optional<Project> &a, const std::optional<Project> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool containsText(const std::optional<QString> &field, const QString &text)
{
    // A missing field never matches; the text is found as a case-insensitive substring.
    return field && field->contains(text, Qt::CaseInsensitive);
}

} // namespace

TaskScreenState::TaskScreenState(AppState &appState, bool useFloatingButton, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_useFloatingButton(useFloatingButton)
{
    // Before taskChanged of the same write, so that one finds the task listed.
    connect(&m_appState, &AppState::taskAddedFirst, this, &TaskScreenState::onStoreTaskAddedFirst);
    connect(&m_appState, &AppState::taskReplaced, this, &TaskScreenState::onStoreTaskReplaced);
    connect(&m_appState, &AppState::taskChanged, this, &TaskScreenState::onStoreTaskChanged);
    // A newly stored loaded list replaces the ids as a whole, read back from lastListedTaskIds.
    connect(&m_appState, &AppState::listedTaskIdsChanged, this,
            [this] { setTaskIds(m_appState.lastListedTaskIds()); });
}

bool TaskScreenState::floatingButtonFromEnvironment()
{
    // The process environment only, never the configuration files.
    return qEnvironmentVariable("USE_FLOATING_BUTTON") == QLatin1String("true");
}

void TaskScreenState::setTaskIds(const QStringList &taskIds)
{
    m_taskIds = taskIds;
    // Emits even when the new list equals the old one.
    Q_EMIT tasksChanged();
}

bool TaskScreenState::showListedTasks(const QString &userId)
{
    const QStringList listed = m_appState.listedTaskIds(userId);
    // An empty stored list counts as no load yet, so m_taskIds is left untouched and false is
    // returned.
    if (listed.isEmpty())
        return false;
    setTaskIds(listed);
    return true;
}

QList<TaskItem> TaskScreenState::tasks() const
{
    const QHash<QString, TaskItem> &stored = m_appState.tasks();
    QList<TaskItem> listed;
    // Order follows m_taskIds; ids the store lacks are skipped, so the result can be shorter than
    // the id list.
    listed.reserve(m_taskIds.size());
    for (const QString &taskId : m_taskIds) {
        const auto found = stored.constFind(taskId);
        if (found != stored.constEnd())
            listed.append(*found);
    }
    return listed;
}

std::optional<TaskItem> TaskScreenState::task(const QString &taskId) const
{
    const auto found = m_appState.tasks().constFind(taskId);
    if (found == m_appState.tasks().constEnd())
        return std::nullopt;
    return *found;
}

bool TaskScreenState::removeTaskId(const QString &taskId)
{
    // removeAll drops every copy of the id; when none was listed nothing is emitted and false is
    // returned.
    if (m_taskIds.removeAll(taskId) == 0)
        return false;
    Q_EMIT tasksChanged();
    return true;
}

// Returns the index of the first listed task older than the new one, keeping newest-first order.
// With listed times 10:00, 09:00, 08:00 and a new task at 09:30 the result is 1; a task whose time
// equals a listed one goes after it, since the test is strict. A new task without a readable time
// counts as now, and when no listed task is older the result is the list's size, appending it.
qsizetype TaskScreenState::creationTimePlace(const TaskItem &task) const
{
    const QDateTime newTime =
        Iso8601Date::parse(task.createdAt().value_or(QString())).value_or(QDateTime::currentDateTimeUtc());
    const QHash<QString, TaskItem> &stored = m_appState.tasks();
    for (qsizetype i = 0; i < m_taskIds.size(); ++i) {
        const auto listed = stored.constFind(m_taskIds.at(i));
        const std::optional<QDateTime> time = listed == stored.constEnd()
                                                  ? std::nullopt
                                                  : Iso8601Date::parse(listed->createdAt().value_or(QString()));
        // Unreadable times count as the distant past.
        if (!time || *time < newTime)
            return i;
    }
    return m_taskIds.size();
}

void TaskScreenState::onStoreTaskChanged(const QString &taskId)
{
    // Three cases: a task the store no longer has leaves the list, a listed one signals its row,
    // and a stored but unlisted one is inserted by creation time; in each case an open selection
    // of that task is refreshed.
    const std::optional<TaskItem> stored = task(taskId);
    if (!stored) {
        removeTaskId(taskId);
    } else if (isListed(taskId)) {
        Q_EMIT taskChanged(taskId);
    } else {
        m_taskIds.insert(creationTimePlace(*stored), taskId);
        Q_EMIT tasksChanged();
    }
    if (m_selectedTaskId && *m_selectedTaskId == taskId)
        Q_EMIT selectedTaskChanged();
}

void TaskScreenState::onStoreTaskAddedFirst(const QString &taskId)
{
    // An id already listed keeps its place instead of being listed twice.
    if (m_taskIds.contains(taskId))
        return;
    m_taskIds.prepend(taskId);
    Q_EMIT tasksChanged();
}

void TaskScreenState::onStoreTaskReplaced(const QString &previousId, const QString &taskId)
{
    // The new id takes the old id's place, e.g. replacing "x" by "n" in ["a","x","b","n"] gives
    // ["a","n","b"].
    const qsizetype place = m_taskIds.indexOf(previousId);
    if (place < 0) {
        // The stand-in left the list meanwhile (a reload): the task goes first.
        onStoreTaskAddedFirst(taskId);
        return;
    }
    m_taskIds[place] = taskId;
    // Listed once, also when the created event listed it already.
    for (qsizetype i = m_taskIds.size() - 1; i >= 0; --i) {
        if (i != place && m_taskIds.at(i) == taskId)
            m_taskIds.removeAt(i);
    }
    Q_EMIT tasksChanged();
}

void TaskScreenState::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void TaskScreenState::setErrorMessage(const QString &message)
{
    // Every plain call marks the error as not from a load, even when the text is unchanged and no
    // signal follows.
    m_errorIsFromLoad = false;
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void TaskScreenState::setLoadErrorMessage(const QString &message)
{
    // Order matters: setErrorMessage resets the load flag, so it is set only afterwards.
    setErrorMessage(message);
    m_errorIsFromLoad = true;
}

void TaskScreenState::clearLoadError()
{
    // Only an error put up by a load is cleared; one set by an action, such as a failed delete,
    // stays.
    if (m_errorIsFromLoad)
        setErrorMessage(QString());
}

void TaskScreenState::setCreationErrorMessage(const QString &message)
{
    if (m_creationErrorMessage == message)
        return;
    m_creationErrorMessage = message;
    Q_EMIT creationErrorMessageChanged();
}

void TaskScreenState::setShowingDoneTasks(bool done)
{
    if (m_showingDoneTasks == done)
        return;
    m_showingDoneTasks = done;
    Q_EMIT filterChanged();
}

void TaskScreenState::setIsSearching(bool searching)
{
    if (m_isSearching == searching)
        return;
    m_isSearching = searching;
    Q_EMIT filterChanged();
}

void TaskScreenState::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT filterChanged();
}

void TaskScreenState::setNewTaskText(const QString &text)
{
    if (m_newTaskText == text)
        return;
    m_newTaskText = text;
    Q_EMIT newTaskTextChanged();
}

void TaskScreenState::setSelectedTag(const QString &tag)
{
    m_selectedTag = tag;
}

void TaskScreenState::setNewTaskProject(const std::optional<Project> &project)
{
    if (sameProject(m_newTaskProject, project))
        return;
    m_newTaskProject = project;
    Q_EMIT newTaskProjectChanged();
}

void TaskScreenState::setShowCreateModal(bool show)
{
    if (m_showCreateModal == show)
        return;
    m_showCreateModal = show;
    Q_EMIT showCreateModalChanged();
}

void TaskScreenState::setShowInlineProjectPicker(bool show)
{
    if (m_showInlineProjectPicker == show)
        return;
    m_showInlineProjectPicker = show;
    Q_EMIT showInlineProjectPickerChanged();
}

void TaskScreenState::setCurrentSuggestionIndex(int index)
{
    if (m_currentSuggestionIndex == index)
        return;
    m_currentSuggestionIndex = index;
    Q_EMIT currentSuggestionIndexChanged();
}

void TaskScreenState::setSelectedTaskId(const std::optional<QString> &taskId)
{
    // Two empty optionals compare equal, so clearing an already empty selection emits nothing.
    if (m_selectedTaskId == taskId)
        return;
    m_selectedTaskId = taskId;
    Q_EMIT selectedTaskChanged();
}

std::optional<TaskItem> TaskScreenState::selectedTask() const
{
    // Empty both when nothing is selected and when the selected id is no longer in the store.
    return m_selectedTaskId ? task(*m_selectedTaskId) : std::nullopt;
}

bool TaskScreenState::isDetailPanelVisible() const
{
    return m_appState.showTaskDetail() && selectedTask().has_value();
}

void TaskScreenState::setIsSelecting(bool selecting)
{
    if (m_isSelecting == selecting)
        return;
    m_isSelecting = selecting;
    Q_EMIT selectionChanged();
}

void TaskScreenState::setSelectedTasks(const QSet<QString> &ids)
{
    if (m_selectedTasks == ids)
        return;
    m_selectedTasks = ids;
    Q_EMIT selectionChanged();
}

void TaskScreenState::toggleSelected(const QString &taskId)
{
    // QSet::remove returns whether the id was there; if not, it is added, and the signal is
    // emitted either way.
    if (!m_selectedTasks.remove(taskId))
        m_selectedTasks.insert(taskId);
    Q_EMIT selectionChanged();
}

void TaskScreenState::setShowDeleteConfirmation(bool show)
{
    if (m_showDeleteConfirmation == show)
        return;
    m_showDeleteConfirmation = show;
    Q_EMIT showDeleteConfirmationChanged();
}

void TaskScreenState::setProjectInviteTarget(const std::optional<Project> &project)
{
    if (sameProject(m_projectInviteTarget, project))
        return;
    m_projectInviteTarget = project;
    Q_EMIT projectInviteTargetChanged();
}

void TaskScreenState::setProjectToRename(const std::optional<Project> &project)
{
    // Unlike the other project setters this one emits even when the project is unchanged.
    m_projectToRename = project;
    Q_EMIT renameChanged();
}

void TaskScreenState::setShowRenameAlert(bool show)
{
    if (m_showRenameAlert == show)
        return;
    m_showRenameAlert = show;
    Q_EMIT renameChanged();
}

void TaskScreenState::setNewProjectName(const QString &name)
{
    if (m_newProjectName == name)
        return;
    m_newProjectName = name;
    Q_EMIT renameChanged();
}

bool TaskScreenState::passesStatusFilter(const TaskItem &task) const
{
    const std::optional<TaskItem::TaskStatus> &status = task.status();
    // The done view shows only completed tasks; the other view shows tasks without a status, not
    // started or in progress, so any other status appears in neither.
    if (m_showingDoneTasks)
        return status && *status == TaskItem::TaskStatus::completed;
    return !status || *status == TaskItem::TaskStatus::notStarted || *status == TaskItem::TaskStatus::inProgress;
}

bool TaskScreenState::passesSearch(const TaskItem &task) const
{
    // Used as typed: no trimming.
    if (!isFilteringBySearch())
        return true;
    return containsText(task.title(), m_searchText) || containsText(task.description(), m_searchText);
}

QList<TaskItem> TaskScreenState::applyStatusFilter(const QList<TaskItem> &tasks) const
{
    QList<TaskItem> kept;
    kept.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        if (passesStatusFilter(task))
            kept.append(task);
    }
    return kept;
}

bool TaskScreenState::passesFilters(const TaskItem &task) const
{
    // With a project selected, tasks without a project id or from another project are excluded;
    // with none selected only status and search apply.
    if (const std::optional<Project> &project = m_appState.selectedProject()) {
        if (!task.projectId() || *task.projectId() != project->id())
            return false;
    }
    return passesStatusFilter(task) && passesSearch(task);
}

QList<TaskItem> TaskScreenState::filteredTasks() const
{
    const QHash<QString, TaskItem> &stored = m_appState.tasks();
    QList<TaskItem> visible;
    for (const QString &taskId : m_taskIds) {
        const auto found = stored.constFind(taskId);
        if (found != stored.constEnd() && passesFilters(*found))
            visible.append(*found);
    }
    return visible;
}

qsizetype TaskScreenState::filteredCount() const
{
    const QHash<QString, TaskItem> &stored = m_appState.tasks();
    // Applies the same test as filteredTasks without building the list.
    return std::count_if(m_taskIds.cbegin(), m_taskIds.cend(), [&](const QString &taskId) {
        const auto found = stored.constFind(taskId);
        return found != stored.constEnd() && passesFilters(*found);
    });
}

bool TaskScreenState::hasFilteredTasks() const
{
    const QHash<QString, TaskItem> &stored = m_appState.tasks();
    return std::any_of(m_taskIds.cbegin(), m_taskIds.cend(), [&](const QString &taskId) {
        const auto found = stored.constFind(taskId);
        return found != stored.constEnd() && passesFilters(*found);
    });
}

bool TaskScreenState::hasListedTasks() const
{
    const QHash<QString, TaskItem> &stored = m_appState.tasks();
    // True when at least one listed id is still in the store, whatever the filters.
    return std::any_of(m_taskIds.cbegin(), m_taskIds.cend(),
                       [&](const QString &taskId) { return stored.contains(taskId); });
}

QList<TaskScreenState::ProjectGroup> TaskScreenState::groupedTasksByProject() const
{
    return groupByProject(filteredTasks(), m_appState.projects());
}

QList<TaskScreenState::ProjectGroup> TaskScreenState::groupByProject(const QList<TaskItem> &tasks,
                                                                     const QList<Project> &projects)
{
    // Tasks keep their input order inside a group; tasks without a project id, or whose project is
    // not in projects, end up in no group.
    QHash<QString, QList<TaskItem>> byProject;
    for (const TaskItem &task : tasks) {
        if (task.projectId())
            byProject[*task.projectId()].append(task);
    }
    QList<ProjectGroup> groups;
    groups.reserve(projects.size());
    // One group per project in the given order, including projects with no tasks, which get an
    // empty list from value().
    for (const Project &project : projects)
        groups.append({project, byProject.value(project.id())});
    return groups;
}
