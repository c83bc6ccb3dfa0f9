#pragma once

#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class AppState;

// What the task screen holds: which tasks it lists and in which order (by
// id), the filters, the creation bar's text and project, the open task,
// multi-select and the popups' fields. Task content lives in the store
// alone (`AppState::tasks()`); the lists the screen shows are derived from
// both on demand, nothing is cached. Only the store says which tasks are
// listed: a loaded list as it stores it, then a task it learns of joins the
// list at its creation-time place (one made here at the top, the backend's
// copy in its stand-in's place), one it drops leaves it. Main thread only.
class TaskScreenState : public QObject
{
    Q_OBJECT

public:
    using ProjectGroup = QPair<Project, QList<TaskItem>>;

    static inline const QString allTab = QStringLiteral("All");
    static inline const QString defaultTag = QStringLiteral("others");

    // `useFloatingButton` comes from the process environment (see floatingButtonFromEnvironment).
    TaskScreenState(AppState &appState, bool useFloatingButton, QObject *parent = nullptr);

    // True exactly when USE_FLOATING_BUTTON is "true" in the process environment.
    static bool floatingButtonFromEnvironment();

    AppState &appState() const { return m_appState; }

    // The listed ids, in list order.
    const QStringList &taskIds() const { return m_taskIds; }
    // Lists the store's last loaded list when it was `userId`'s; false (and
    // nothing changed) when there is none. Each later load is listed as the
    // store announces it.
    bool showListedTasks(const QString &userId);
    // The store's copies of the listed tasks, in list order; ids the store
    // lacks are skipped.
    QList<TaskItem> tasks() const;
    // The store's copy of a task, listed or not.
    std::optional<TaskItem> task(const QString &taskId) const;
    // The place of `taskId` in the list, or -1.
    qsizetype indexOf(const QString &taskId) const { return m_taskIds.indexOf(taskId); }
    bool isListed(const QString &taskId) const { return m_taskIds.contains(taskId); }

    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    // The error line of the list; empty for none. An action's error stays
    // until the user dismisses it or retries; a load's error only until the
    // next load succeeds.
    const QString &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString &message);
    void setLoadErrorMessage(const QString &message);
    // Clears the line when it holds a load's error.
    void clearLoadError();
    // The line under the creation bar: why the typed task was not created.
    const QString &creationErrorMessage() const { return m_creationErrorMessage; }
    void setCreationErrorMessage(const QString &message);

    const QString &selectedTab() const { return allTab; }
    bool useFloatingButton() const { return m_useFloatingButton; }

    bool showingDoneTasks() const { return m_showingDoneTasks; }
    void setShowingDoneTasks(bool done);
    bool isSearching() const { return m_isSearching; }
    // A search is open and has text: the list shows its matches only.
    bool isFilteringBySearch() const { return m_isSearching && !m_searchText.isEmpty(); }
    void setIsSearching(bool searching);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    const QString &newTaskText() const { return m_newTaskText; }
    void setNewTaskText(const QString &text);
    const QString &selectedTag() const { return m_selectedTag; }
    void setSelectedTag(const QString &tag);
    const std::optional<Project> &newTaskProject() const { return m_newTaskProject; }
    void setNewTaskProject(const std::optional<Project> &project);
    bool showCreateModal() const { return m_showCreateModal; }
    void setShowCreateModal(bool show);
    bool showInlineProjectPicker() const { return m_showInlineProjectPicker; }
    void setShowInlineProjectPicker(bool show);
    int currentSuggestionIndex() const { return m_currentSuggestionIndex; }
    void setCurrentSuggestionIndex(int index);

    // The task open in the detail panel.
    const std::optional<QString> &selectedTaskId() const { return m_selectedTaskId; }
    void setSelectedTaskId(const std::optional<QString> &taskId);
    // The store's copy of the open task; none while nothing is open or the
    // store lacks it.
    std::optional<TaskItem> selectedTask() const;
    // The detail panel shows while the store asks for it and a task is open.
    bool isDetailPanelVisible() const;

    bool isSelecting() const { return m_isSelecting; }
    void setIsSelecting(bool selecting);
    const QSet<QString> &selectedTasks() const { return m_selectedTasks; }
    void setSelectedTasks(const QSet<QString> &ids);
    void toggleSelected(const QString &taskId);
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    void setShowDeleteConfirmation(bool show);

    const std::optional<Project> &projectInviteTarget() const { return m_projectInviteTarget; }
    void setProjectInviteTarget(const std::optional<Project> &project);
    const std::optional<Project> &projectToRename() const { return m_projectToRename; }
    void setProjectToRename(const std::optional<Project> &project);
    bool showRenameAlert() const { return m_showRenameAlert; }
    void setShowRenameAlert(bool show);
    const QString &newProjectName() const { return m_newProjectName; }
    void setNewProjectName(const QString &name);

    // Derived lists, in display order.
    QList<TaskItem> applyStatusFilter(const QList<TaskItem> &tasks) const;
    QList<TaskItem> filteredTasks() const;
    // Whether `task` is among filteredTasks(), and how many are, without copying.
    bool passesFilters(const TaskItem &task) const;
    qsizetype filteredCount() const;
    // Whether any listed task passes the filters, or any is in the store; both stop at the first.
    bool hasFilteredTasks() const;
    bool hasListedTasks() const;
    // One group per project of the store, in the store's order, also when empty.
    QList<ProjectGroup> groupedTasksByProject() const;
    static QList<ProjectGroup> groupByProject(const QList<TaskItem> &tasks, const QList<Project> &projects);

Q_SIGNALS:
    // The store wrote the entry of a listed task (its list place stays).
    void taskChanged(const QString &taskId);
    // Which tasks are listed, or their order, changed.
    void tasksChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void creationErrorMessageChanged();
    void filterChanged();
    void newTaskTextChanged();
    void newTaskProjectChanged();
    void showCreateModalChanged();
    void showInlineProjectPickerChanged();
    void currentSuggestionIndexChanged();
    // Another task was opened, or the store wrote the open one.
    void selectedTaskChanged();
    void selectionChanged();
    void showDeleteConfirmationChanged();
    void projectInviteTargetChanged();
    void renameChanged();

private:
    AppState &m_appState;
    const bool m_useFloatingButton;
    bool passesStatusFilter(const TaskItem &task) const;
    bool passesSearch(const TaskItem &task) const;
    void onStoreTaskChanged(const QString &taskId);
    void onStoreTaskAddedFirst(const QString &taskId);
    void onStoreTaskReplaced(const QString &previousId, const QString &taskId);
    bool removeTaskId(const QString &taskId);
    // Each id once: the loader gathers them so a slice at a time, and
    // checking here would take a pass over a long list in one turn.
    void setTaskIds(const QStringList &taskIds);
    // Where a task the list lacks goes: before the first one created earlier.
    qsizetype creationTimePlace(const TaskItem &task) const;

    QStringList m_taskIds;
    bool m_isLoading = true;
    QString m_errorMessage;
    bool m_errorIsFromLoad = false;
    QString m_creationErrorMessage;
    bool m_showingDoneTasks = false;
    bool m_isSearching = false;
    QString m_searchText;
    QString m_newTaskText;
    QString m_selectedTag = defaultTag;
    std::optional<Project> m_newTaskProject;
    bool m_showCreateModal = false;
    bool m_showInlineProjectPicker = false;
    int m_currentSuggestionIndex = 0;
    std::optional<QString> m_selectedTaskId;
    bool m_isSelecting = false;
    QSet<QString> m_selectedTasks;
    bool m_showDeleteConfirmation = false;
    std::optional<Project> m_projectInviteTarget;
    std::optional<Project> m_projectToRename;
    bool m_showRenameAlert = false;
    QString m_newProjectName;
};
