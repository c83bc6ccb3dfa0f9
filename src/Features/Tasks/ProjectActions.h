#pragma once

#include "KestrinShared/Models/Project.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class TaskScreenState;

// What a project header offers: rename (through the rename popup), delete
// (at once, not the default project) and the refresh of the project list.
// The store changes only after the backend confirmed.
class ProjectActions : public QObject
{
    Q_OBJECT

public:
    ProjectActions(TaskScreenState &state, std::function<void()> reload, QObject *parent = nullptr);

    // Opens the rename popup prefilled with the project's name.
    void renameProject(const Project &project);
    // The popup's buttons.
    void cancelRename();
    void confirmRename();
    QCoro::Task<> performRenameProject(Project project, QString newName);
    QCoro::Task<> deleteProject(Project project);
    QCoro::Task<> refreshProjects();

    // The default project (the first) cannot be deleted.
    bool canDelete(const Project &project) const;

Q_SIGNALS:
    void renameFinished(bool succeeded);
    void deleteFinished(bool succeeded);
    void refreshFinished(bool succeeded);

private:
    QPointer<TaskScreenState> m_state;
    std::function<void()> m_reload;
};
