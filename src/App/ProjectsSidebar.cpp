/*
 * Builds the projects column and keeps it in step with AppState. A change to the project list
 * rebuilds the per-project entries. Changes to tasks, listed task ids, the selection or the tab
 * only recompute counts and highlights. Clicking an entry writes the selected project and tab back
 * into AppState, whose signals then drive refreshSelection. The plus button opens the inline
 * field; Return submits it, and the close button, Escape or a blank submission close it. create
 * runs as a coroutine guarded by m_creationInFlight; a success appends the project to AppState,
 * selects it and closes the field.
 */
#include "App/ProjectsSidebar.h"

#include "API/Backend/ResultOf.h"
#include "App/ProjectCreationRequest.h"
#include "App/SidebarEntryButton.h"
#include "AppState/AppState.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/Project.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// HexArgb keeps the alpha channel (#AARRGGBB), so translucent theme colours survive inside style
// sheets.
QString colourName(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

// Header label for a sidebar section, in the tertiary rose at 14px and medium weight; used for
// both "Projects" and "Agents".
QLabel *sectionHeader(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setStyleSheet(u"color: %1; font-size: 14px; font-weight: 500;"_s.arg(
        colourName(KestrinTheme::kestrinRoseTertiary())));
    return label;
}

} // namespace

ProjectsSidebar::ProjectsSidebar(AppState &appState, SupabaseService &account, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_account(account)
{
    setObjectName(u"ProjectsSidebar"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 6);
    header->addWidget(sectionHeader(tr("Projects"), this));
    header->addStretch(1);
    m_plusButton = new QToolButton(this);
    m_plusButton->setObjectName(u"newProjectButton"_s);
    m_plusButton->setText(u"+"_s);
    m_plusButton->setAccessibleName(tr("New project"));
    m_plusButton->setAutoRaise(true);
    m_plusButton->setCursor(Qt::PointingHandCursor);
    m_plusButton->setStyleSheet(u"QToolButton { color: %1; border: none; font-size: 14px; }"_s.arg(
        colourName(KestrinTheme::kestrinRoseTertiary())));
    connect(m_plusButton, &QToolButton::clicked, this, &ProjectsSidebar::openNewProjectField);
    header->addWidget(m_plusButton);
    column->addLayout(header);

    // "All" is added first and rebuildProjectEntries only appends after it, so "All" always stays
    // at the top of the list.
    m_projectList = new QVBoxLayout;
    m_projectList->setContentsMargins(12, 0, 12, 0);
    m_projectList->setSpacing(6);
    m_allEntry = new SidebarEntryButton(tr("All"), this);
    connect(m_allEntry, &SidebarEntryButton::clicked, this, [this] {
        // No selected project combined with the projects tab is exactly the state that
        // refreshSelection highlights as "All".
        m_appState.setSelectedProject(std::nullopt);
        m_appState.setSelectedTab(ContentViewTab::projects);
    });
    m_projectList->addWidget(m_allEntry);

    // The new-project field: name, close button, and the reason of a failed creation.
    m_newProjectRow = new QWidget(this);
    m_newProjectRow->setObjectName(u"newProjectRow"_s);
    auto *rowLayout = new QVBoxLayout(m_newProjectRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(4);
    auto *capsule = new QFrame(m_newProjectRow);
    capsule->setFixedHeight(24);
    capsule->setStyleSheet(u"QFrame { background: %1; border-radius: 12px; }"_s.arg(
        colourName(KestrinTheme::selectionBackground())));
    auto *fieldRow = new QHBoxLayout(capsule);
    fieldRow->setContentsMargins(12, 0, 12, 0);
    fieldRow->setSpacing(8);
    m_nameField = new QLineEdit(capsule);
    m_nameField->setObjectName(u"projectNameField"_s);
    m_nameField->setPlaceholderText(tr("Project Name"));
    m_nameField->setFrame(false);
    m_nameField->setStyleSheet(u"QLineEdit { background: transparent; color: white; font-size: 13px; }"_s);
    // The filter lets Escape in the field close it; see eventFilter.
    m_nameField->installEventFilter(this);
    connect(m_nameField, &QLineEdit::returnPressed, this, &ProjectsSidebar::createNewProject);
    fieldRow->addWidget(m_nameField, 1);
    auto *closeButton = new QToolButton(capsule);
    closeButton->setObjectName(u"closeProjectFieldButton"_s);
    closeButton->setText(u"✕"_s);
    closeButton->setAutoRaise(true);
    closeButton->setStyleSheet(u"QToolButton { color: %1; border: none; font-size: 10px; }"_s.arg(
        colourName(KestrinTheme::kestrinRoseTertiary())));
    connect(closeButton, &QToolButton::clicked, this, &ProjectsSidebar::closeNewProjectField);
    fieldRow->addWidget(closeButton);
    rowLayout->addWidget(capsule);
    m_errorLabel = new QLabel(m_newProjectRow);
    m_errorLabel->setObjectName(u"projectCreationError"_s);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(u"color: #ff6b6b; font-size: 11px;"_s);
    m_errorLabel->hide();
    rowLayout->addWidget(m_errorLabel);
    // The row stays hidden until openNewProjectField; after that, only setCreatingProject shows or
    // hides it.
    m_newProjectRow->hide();
    // The field row sits below the whole project list, so it appears under the last project entry.
    column->addLayout(m_projectList);
    column->addWidget(m_newProjectRow);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: rgba(255, 255, 255, 0.2);"_s);
    auto *dividerBox = new QVBoxLayout;
    dividerBox->setContentsMargins(12, 12, 12, 12);
    dividerBox->addWidget(divider);
    column->addLayout(dividerBox);

    auto *agentsHeader = new QHBoxLayout;
    agentsHeader->setContentsMargins(12, 0, 12, 6);
    agentsHeader->addWidget(sectionHeader(tr("Agents"), this));
    column->addLayout(agentsHeader);

    auto *agents = new QVBoxLayout;
    agents->setContentsMargins(12, 0, 12, 0);
    m_storeEntry = new SidebarEntryButton(tr("Store"), this);
    connect(m_storeEntry, &SidebarEntryButton::clicked, this, [this] {
        m_appState.setSelectedProject(std::nullopt);
        m_appState.setSelectedTab(ContentViewTab::apps);
    });
    agents->addWidget(m_storeEntry);
    column->addLayout(agents);
    column->addStretch(1);

    // projectsChanged rebuilds the entries, and a rebuild ends in refreshSelection too. The other
    // four signals only refresh counts and highlights.
    connect(&m_appState, &AppState::projectsChanged, this, &ProjectsSidebar::rebuildProjectEntries);
    connect(&m_appState, &AppState::tasksChanged, this, &ProjectsSidebar::refreshSelection);
    connect(&m_appState, &AppState::listedTaskIdsChanged, this, &ProjectsSidebar::refreshSelection);
    connect(&m_appState, &AppState::selectedProjectChanged, this, &ProjectsSidebar::refreshSelection);
    connect(&m_appState, &AppState::selectedTabChanged, this, &ProjectsSidebar::refreshSelection);
    // Builds entries for the projects AppState already holds when the sidebar is made.
    rebuildProjectEntries();
}

QString ProjectsSidebar::newProjectName() const
{
    return m_nameField->text();
}

QString ProjectsSidebar::creationError() const
{
    // A hidden label means there is no error, whatever text it still holds.
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

void ProjectsSidebar::openNewProjectField()
{
    // Opening clears any earlier name and error even when the field is already shown; in that case
    // setCreatingProject emits nothing.
    m_nameField->clear();
    showCreationError({});
    setCreatingProject(true);
    m_nameField->setFocus();
}

void ProjectsSidebar::closeNewProjectField()
{
    m_nameField->clear();
    showCreationError({});
    setCreatingProject(false);
}

void ProjectsSidebar::createNewProject()
{
    // Whitespace alone counts as blank: "   " trims to empty and just closes the field.
    const QString name = m_nameField->text().trimmed();
    if (name.isEmpty()) {
        closeNewProjectField();
        return;
    }
    // A second submission would create the project twice.
    if (m_creationInFlight)
        return;
    // The returned task is left unawaited; create marks the creation as in flight itself.
    create(name);
}

QCoro::Task<> ProjectsSidebar::create(QString name)
{
    // The sidebar may be destroyed while the request is pending; this guard detects that after
    // resuming.
    QPointer<ProjectsSidebar> self(this);
    m_creationInFlight = true;
    showCreationError({});

    // resultOf wraps the request so a thrown DomainError or BackendError becomes a failed outcome
    // instead of escaping this coroutine.
    QCoro::Task<BackendResult<Project>> sending = resultOf(ProjectCreationRequest::send(m_account, name));
    const BackendResult<Project> outcome = co_await std::move(sending);
    std::optional<Project> created;
    if (outcome.isSuccess())
        created = outcome.value();
    const QString failure = outcome.errorDescription();
    // If the sidebar is gone, return without touching any member, m_creationInFlight included.
    if (!self)
        co_return;
    // Cleared before either branch, so both a failure and a success allow the next submission.
    m_creationInFlight = false;

    if (!created) {
        KLOG_ERROR(Network, u"Failed to create project: "_s + failure);
        // The name stays in the field, so the user can try again.
        if (m_isCreatingProject)
            showCreationError(tr("Could not create the project: %1").arg(failure));
        emit creationFinished(false);
        co_return;
    }

    // The new project goes last, after those already loaded.
    QList<Project> projects = m_appState.projects();
    projects.append(*created);
    m_appState.setProjects(projects);
    m_appState.setSelectedProject(*created);
    m_appState.setSelectedTab(ContentViewTab::projects);
    // Only a success clears the name and hides the field.
    closeNewProjectField();
    // The id is logged at info level; the name appears only at debug level.
    KLOG_INFO(Network, u"Created project "_s + created->id());
    KLOG_DEBUG(Network, u"Created project name: "_s + created->name());
    emit creationFinished(true);
}

bool ProjectsSidebar::eventFilter(QObject *watched, QEvent *event)
{
    // Only Escape in the name field is consumed. Returning true keeps the key from the line edit
    // itself.
    if (watched == m_nameField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closeNewProjectField();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectsSidebar::rebuildProjectEntries()
{
    // deleteLater keeps the old entries alive until control returns to the event loop; each is
    // removed from the layout when it is destroyed.
    for (SidebarEntryButton *entry : std::as_const(m_projectEntries))
        entry->deleteLater();
    m_projectEntries.clear();

    for (const Project &project : m_appState.projects()) {
        auto *entry = new SidebarEntryButton(project.name(), this);
        // The id is stored as a property so refreshSelection can match each entry to its task
        // count and to the selected project.
        entry->setProperty("projectId", project.id());
        // The lambda captures a copy of the project, so a click selects it as it was when the
        // entries were built.
        connect(entry, &SidebarEntryButton::clicked, this, [this, project] {
            m_appState.setSelectedProject(project);
            m_appState.setSelectedTab(ContentViewTab::projects);
        });
        m_projectList->addWidget(entry);
        m_projectEntries.append(entry);
    }
    refreshSelection();
}

void ProjectsSidebar::refreshSelection()
{
    const QHash<QString, TaskItem> &tasks = m_appState.tasks();
    const std::optional<Project> &selected = m_appState.selectedProject();
    const ContentViewTab tab = m_appState.selectedTab();

    // Until a task list has loaded the store holds only stray tasks: no
    // count rather than a wrong one.
    const bool counted = m_appState.hasListedTasks();
    m_allEntry->setCount(counted ? std::optional<int>(int(tasks.size())) : std::nullopt);
    m_allEntry->setHighlighted(!selected && tab == ContentViewTab::projects);
    // One pass over the tasks for every project's count: the list may be long.
    QHash<QString, int> counts;
    for (const TaskItem &task : tasks) {
        // Tasks without a project count only toward "All".
        if (task.projectId())
            ++counts[*task.projectId()];
    }
    for (SidebarEntryButton *entry : std::as_const(m_projectEntries)) {
        const QString projectId = entry->property("projectId").toString();
        // counts.value yields 0 for a project with no tasks, so once tasks are listed every entry
        // shows a number. Example: tasks in projects A, A and B give A 2, B 1, and a third project
        // 0.
        entry->setCount(counted ? std::optional<int>(counts.value(projectId)) : std::nullopt);
        // Entries are matched by id alone, so the selection need not be the same Project the entry
        // was built from.
        entry->setHighlighted(selected && selected->id() == projectId);
    }
    // Store is highlighted on the apps tab whatever project is selected.
    m_storeEntry->setHighlighted(tab == ContentViewTab::apps);
}

void ProjectsSidebar::setCreatingProject(bool creating)
{
    // A call with the current value changes no visibility and emits nothing.
    if (m_isCreatingProject == creating)
        return;
    m_isCreatingProject = creating;
    m_newProjectRow->setVisible(creating);
    emit isCreatingProjectChanged();
}

void ProjectsSidebar::showCreationError(const QString &text)
{
    m_errorLabel->setText(text);
    // An empty text hides the label; this is how callers clear an error.
    m_errorLabel->setVisible(!text.isEmpty());
}
