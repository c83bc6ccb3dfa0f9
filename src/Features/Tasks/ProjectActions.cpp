/*
 * Handles the project header's actions against the backend and mirrors each confirmed result into
 * the shared store. renameProject fills the rename popup's fields in TaskScreenState, cancelRename
 * clears them, and confirmRename hides the popup and starts performRenameProject with the stored
 * project and the typed name. The rename, delete and refresh coroutines share one pattern: await
 * the route, catch any exception into text, give up if this object or the screen state is gone,
 * then either report the failure or update AppState and the bar's chosen project. Each ends with
 * its own finished signal carrying success.
 */
#include "Features/Tasks/ProjectActions.h"

#include "API/Backend/ProjectRoutes.h"
#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

using namespace Qt::StringLiterals;

namespace {

// Text for a caught failure: a KestrinError gives its own description, and any other exception
// gives its what() text read as UTF-8.
QString describe(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const KestrinError *>(&error))
        return ours->description();
    return QString::fromUtf8(error.what());
}

} // namespace

// The state is held through a QPointer, so each coroutine can tell after its await whether the
// screen state still exists; reload is stored as given and may be empty.
ProjectActions::ProjectActions(TaskScreenState &state, std::function<void()> reload, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_reload(std::move(reload))
{
}

// Every project is deletable when the store has no default project; otherwise only those whose id
// differs from the default's.
bool ProjectActions::canDelete(const Project &project) const
{
    const std::optional<Project> first = m_state->appState().defaultProject();
    return !first || first->id() != project.id();
}

void ProjectActions::renameProject(const Project &project)
{
    m_state->setProjectToRename(project);
    m_state->setNewProjectName(project.name());
    m_state->setShowRenameAlert(true);
}

void ProjectActions::cancelRename()
{
    m_state->setProjectToRename(std::nullopt);
    m_state->setNewProjectName(QString());
    m_state->setShowRenameAlert(false);
}

void ProjectActions::confirmRename()
{
    // The popup closes before the request starts, and on failure it stays closed while
    // projectToRename and the typed name are kept.
    m_state->setShowRenameAlert(false);
    if (const std::optional<Project> project = m_state->projectToRename())
        performRenameProject(*project, m_state->newProjectName());
}

QCoro::Task<> ProjectActions::performRenameProject(Project project, QString newName)
{
    // The object can be destroyed while the request is pending; the QPointer lets the code after
    // co_await notice that and stop before touching members.
    QPointer<ProjectActions> self(this);
    std::optional<Project> renamed;
    QString failure;
    try {
        // Sent as typed; the backend judges an empty name.
        auto request = ProjectRoutes::updateProject(project.id(), newName, std::nullopt);
        // If the request throws, renamed stays empty and failure holds the text, which selects the
        // error branch below.
        renamed = co_await std::move(request);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self || !self->m_state)
        co_return;
    TaskScreenState &state = *self->m_state;
    if (!renamed) {
        KLOG_ERROR(Network, u"Failed to rename project: "_s + failure);
        state.setErrorMessage(u"Couldn't rename the project: "_s + failure);
        Q_EMIT self->renameFinished(false);
        co_return;
    }
    AppState &appState = state.appState();
    QList<Project> projects = appState.projects();
    // Only the listed copy with the same id is replaced, and the store is written only when one is
    // found; a renamed project missing from the list leaves the list as it was.
    for (Project &listed : projects) {
        if (listed.id() == renamed->id()) {
            listed = *renamed;
            appState.setProjects(projects);
            break;
        }
    }
    // What names the project elsewhere takes the new name: the selection
    // (the list's header) and the creation bar's chip.
    if (appState.selectedProject() && appState.selectedProject()->id() == renamed->id())
        appState.setSelectedProject(*renamed);
    if (state.newTaskProject() && state.newTaskProject()->id() == renamed->id())
        state.setNewTaskProject(*renamed);
    // The popup's fields are reset only on success.
    state.setProjectToRename(std::nullopt);
    state.setNewProjectName(QString());
    state.setShowRenameAlert(false);
    Q_EMIT self->renameFinished(true);
}

QCoro::Task<> ProjectActions::deleteProject(Project project)
{
    QPointer<ProjectActions> self(this);
    QString failure;
    bool deleted = false;
    try {
        auto request = ProjectRoutes::deleteProject(project.id());
        co_await std::move(request);
        deleted = true;
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self || !self->m_state)
        co_return;
    TaskScreenState &state = *self->m_state;
    if (!deleted) {
        KLOG_ERROR(Network, u"Failed to delete project: "_s + failure);
        state.setErrorMessage(u"Couldn't delete the project: "_s + failure);
        Q_EMIT self->deleteFinished(false);
        co_return;
    }
    AppState &appState = state.appState();
    QList<Project> projects = appState.projects();
    // Every listed entry with the deleted id is removed, not just the first.
    projects.removeIf([&](const Project &listed) { return listed.id() == project.id(); });
    appState.setProjects(projects);
    // Nothing may go on naming a project that is gone.
    if (appState.selectedProject() && appState.selectedProject()->id() == project.id())
        appState.setSelectedProject(std::nullopt);
    if (state.newTaskProject() && state.newTaskProject()->id() == project.id())
        state.setNewTaskProject(std::nullopt);
    // The optional reload callback runs only after the store no longer lists the project.
    if (self->m_reload)
        self->m_reload();
    Q_EMIT self->deleteFinished(true);
}

QCoro::Task<> ProjectActions::refreshProjects()
{
    QPointer<ProjectActions> self(this);
    std::optional<QList<Project>> projects;
    QString failure;
    try {
        auto request = ProjectRoutes::fetchProjects();
        projects = co_await std::move(request);
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self || !self->m_state)
        co_return;
    TaskScreenState &state = *self->m_state;
    // A failed refresh only logs: unlike rename and delete it sets no error message, and the
    // current list stays.
    if (!projects) {
        KLOG_ERROR(Network, u"Failed to refresh projects: "_s + failure);
        Q_EMIT self->refreshFinished(false);
        co_return;
    }
    state.appState().setProjects(*projects);
    // The bar's chosen project is cleared when the fresh list no longer has its id.
    if (const std::optional<Project> chosen = state.newTaskProject()) {
        const bool stillThere = std::any_of(projects->cbegin(), projects->cend(),
                                            [&](const Project &project) { return project.id() == chosen->id(); });
        if (!stillThere)
            state.setNewTaskProject(std::nullopt);
    }
    Q_EMIT self->refreshFinished(true);
}
