#include "Features/Tasks/TaskScreenState.h"

#include "AppState/AppState.h"

#include <QProcessEnvironment>

namespace {

bool sameProject(const std::optional<Project> &a, const std::optional<Project> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool sameTask(const std::optional<TaskItem> &a, const std::optional<TaskItem> &b)
{
    // Copies of one task differ in their fields, so every field counts here.
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->toJson() == b->toJson();
}

bool containsText(const std::optional<QString> &field, const QString &text)
{
    return field && field->contains(text, Qt::CaseInsensitive);
}

} // namespace

TaskScreenState::TaskScreenState(AppState &appState, bool useFloatingButton, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_useFloatingButton(useFloatingButton)
{
}

bool TaskScreenState::floatingButtonFromEnvironment()
{
    // The process environment only, never the configuration files.
    return qEnvironmentVariable("USE_FLOATING_BUTTON") == QLatin1String("true");
}

void TaskScreenState::setTasks(const QList<TaskItem> &tasks)
{
    m_tasks = tasks;
    Q_EMIT tasksChanged();
}

qsizetype TaskScreenState::indexOf(const QString &taskId) const
{
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks.at(i).taskId() == taskId)
            return i;
    }
    return -1;
}

void TaskScreenState::insertTask(qsizetype index, const TaskItem &task)
{
    m_tasks.insert(std::clamp<qsizetype>(index, 0, m_tasks.size()), task);
    Q_EMIT tasksChanged();
}

void TaskScreenState::replaceTask(qsizetype index, const TaskItem &task)
{
    if (index < 0 || index >= m_tasks.size())
        return;
    m_tasks[index] = task;
    Q_EMIT tasksChanged();
}

bool TaskScreenState::removeTasks(const QString &taskId)
{
    const qsizetype removed = m_tasks.removeIf([&](const TaskItem &task) { return task.taskId() == taskId; });
    if (removed > 0)
        Q_EMIT tasksChanged();
    return removed > 0;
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
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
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

void TaskScreenState::setSelectedTask(const std::optional<TaskItem> &task)
{
    if (sameTask(m_selectedTask, task))
        return;
    m_selectedTask = task;
    Q_EMIT selectedTaskChanged();
}

bool TaskScreenState::isDetailPanelVisible() const
{
    return m_appState.showTaskDetail() && m_selectedTask.has_value();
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

QList<TaskItem> TaskScreenState::applyStatusFilter(const QList<TaskItem> &tasks) const
{
    QList<TaskItem> kept;
    kept.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        const std::optional<TaskItem::TaskStatus> &status = task.status();
        const bool open = !status || *status == TaskItem::TaskStatus::notStarted
                          || *status == TaskItem::TaskStatus::inProgress;
        const bool done = status && *status == TaskItem::TaskStatus::completed;
        if (m_showingDoneTasks ? done : open)
            kept.append(task);
    }
    return kept;
}

QList<TaskItem> TaskScreenState::filteredTasks() const
{
    QList<TaskItem> visible;
    if (const std::optional<Project> &project = m_appState.selectedProject()) {
        QList<TaskItem> ofProject;
        for (const TaskItem &task : m_tasks) {
            if (task.projectId() && *task.projectId() == project->id())
                ofProject.append(task);
        }
        visible = applyStatusFilter(ofProject);
    } else {
        visible = applyStatusFilter(m_tasks);
    }
    // Used as typed: no trimming.
    if (m_isSearching && !m_searchText.isEmpty()) {
        visible.removeIf([this](const TaskItem &task) {
            return !containsText(task.title(), m_searchText) && !containsText(task.description(), m_searchText);
        });
    }
    return visible;
}

QList<TaskScreenState::ProjectGroup> TaskScreenState::groupedTasksByProject() const
{
    return groupByProject(filteredTasks(), m_appState.projects());
}

QList<TaskScreenState::ProjectGroup> TaskScreenState::groupByProject(const QList<TaskItem> &tasks,
                                                                     const QList<Project> &projects)
{
    QHash<QString, QList<TaskItem>> byProject;
    for (const TaskItem &task : tasks) {
        if (task.projectId())
            byProject[*task.projectId()].append(task);
    }
    QList<ProjectGroup> groups;
    groups.reserve(projects.size());
    for (const Project &project : projects)
        groups.append({project, byProject.value(project.id())});
    return groups;
}

TaskItem TaskScreenState::centralCopy(const TaskItem &task) const
{
    const auto found = m_appState.tasks().constFind(task.taskId());
    return found != m_appState.tasks().constEnd() ? *found : task;
}
