#pragma once

#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

class AppState;

// What the task screen holds: its own working list of tasks (which tasks
// show, in which order and group), the filters, the creation bar's text and
// project, the open task, multi-select and the popups' fields. The lists the
// screen shows are derived from it on demand; nothing is cached. The copy of
// each task a row shows comes from `AppState::tasks()`. Main thread only.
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

    // The working list.
    const QList<TaskItem> &tasks() const { return m_tasks; }
    void setTasks(const QList<TaskItem> &tasks);
    // The first task with `taskId`, or -1.
    qsizetype indexOf(const QString &taskId) const;
    void insertTask(qsizetype index, const TaskItem &task);
    void replaceTask(qsizetype index, const TaskItem &task);
    // Removes every task with `taskId`; false when there was none.
    bool removeTasks(const QString &taskId);

    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    // The one error line the screen shows; empty for none.
    const QString &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString &message);

    const QString &selectedTab() const { return allTab; }
    bool useFloatingButton() const { return m_useFloatingButton; }

    bool showingDoneTasks() const { return m_showingDoneTasks; }
    void setShowingDoneTasks(bool done);
    bool isSearching() const { return m_isSearching; }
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

    // Chat ids that arrived for tasks not (yet) listed.
    QHash<QString, QString> &pendingChatIdUpdates() { return m_pendingChatIdUpdates; }

    const std::optional<TaskItem> &selectedTask() const { return m_selectedTask; }
    void setSelectedTask(const std::optional<TaskItem> &task);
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
    // One group per project of the store, in the store's order, also when empty.
    QList<ProjectGroup> groupedTasksByProject() const;
    static QList<ProjectGroup> groupByProject(const QList<TaskItem> &tasks, const QList<Project> &projects);

    // The copy a row shows: the store's when it has one.
    TaskItem centralCopy(const TaskItem &task) const;

Q_SIGNALS:
    void tasksChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void filterChanged();
    void newTaskTextChanged();
    void newTaskProjectChanged();
    void showCreateModalChanged();
    void showInlineProjectPickerChanged();
    void currentSuggestionIndexChanged();
    void selectedTaskChanged();
    void selectionChanged();
    void showDeleteConfirmationChanged();
    void projectInviteTargetChanged();
    void renameChanged();

private:
    AppState &m_appState;
    const bool m_useFloatingButton;
    QList<TaskItem> m_tasks;
    bool m_isLoading = true;
    QString m_errorMessage;
    bool m_showingDoneTasks = false;
    bool m_isSearching = false;
    QString m_searchText;
    QString m_newTaskText;
    QString m_selectedTag = defaultTag;
    std::optional<Project> m_newTaskProject;
    bool m_showCreateModal = false;
    bool m_showInlineProjectPicker = false;
    int m_currentSuggestionIndex = 0;
    QHash<QString, QString> m_pendingChatIdUpdates;
    std::optional<TaskItem> m_selectedTask;
    bool m_isSelecting = false;
    QSet<QString> m_selectedTasks;
    bool m_showDeleteConfirmation = false;
    std::optional<Project> m_projectInviteTarget;
    std::optional<Project> m_projectToRename;
    bool m_showRenameAlert = false;
    QString m_newProjectName;
};
