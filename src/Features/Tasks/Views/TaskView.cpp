/*
 * Builds the tasks screen as a horizontal row: a rounded list card and, while a task is open, a
 * second card with its detail panel. One TaskScreenState holds the screen's data. The loader,
 * creator, deleter, project actions, navigation and live-update helpers all act on that state, and
 * its change signals drive the refresh methods. Those methods pick the list area's face and update
 * the bars, the error lines, the detail panel and the modal, alert and picker overlays. Overlays
 * are built when their state flag turns on and dismissed when it turns off, held in QPointer
 * fields that read null once the widget is deleted. A non-spontaneous show reloads and attaches
 * live updates, and a non-spontaneous hide or destruction detaches them.
 */
#include "Features/Tasks/Views/TaskView.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Chat/Views/ChatMembersPopover.h"
#include "Features/Tasks/ProjectActions.h"
#include "Features/Tasks/TaskCreator.h"
#include "Features/Tasks/TaskDeleter.h"
#include "Features/Tasks/TaskListLoader.h"
#include "Features/Tasks/TaskLiveUpdates.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/FloatingActionButton.h"
#include "Features/Tasks/Views/HeaderActionButtons.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/NewCreateTaskModal.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "Features/Tasks/Views/ScheduledTimeBadge.h"
#include "Features/Tasks/Views/SectionHeaderView.h"
#include "Features/Tasks/Views/TaskAlertPopup.h"
#include "Features/Tasks/Views/TaskCreationBar.h"
#include "Features/Tasks/Views/TaskErrorLine.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "Features/Tasks/Views/TaskSearchBar.h"
#include "Features/Tasks/Views/TaskSuggestionsRow.h"
#include "KestrinShared/Json/Iso8601Date.h"
#include "UI/DesignSystem/PopupOverlay.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/ProjectPickerPopup.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/ThemeManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The list card's and the detail card's fill.
QColor cardColor()
{
    // Both cards use this fill so the list and the detail panel match; the 0.75 alpha lets what
    // lies behind show through slightly.
    return QColor::fromRgbF(0.18f, 0.16f, 0.14f, 0.75f);
}

// A rounded card that paints the screen's dark fill.
constexpr int detailPanelMinimumWidth = 300;

// Both cards share this type, and the object name passed in tells them apart.
class TaskCard : public QWidget
{
public:
    explicit TaskCard(const QString &name, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(name);
        // Turning off styled background stops any style sheet from filling the card, so only
        // paintEvent draws it.
        setAttribute(Qt::WA_StyledBackground, false);
        // The list and the task's panel share the width by their stretch
        // alone: what they hold would otherwise push the other aside.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    // Fills the whole rect as one antialiased rounded shape with 16 px corners; child widgets then
    // paint on top of it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(shape, cardColor());
    }
};

// The stretches above and below centre the spinner and its caption vertically, and AlignHCenter
// centres them across.
QWidget *makeLoadingFace(QWidget *parent)
{
    auto *face = new QWidget(parent);
    face->setObjectName(u"loadingView"_s);
    auto *column = new QVBoxLayout(face);
    column->addStretch(1);
    auto *spinner = new ProgressSpinner(1.0, face);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *text = new QLabel(u"Loading your tasks..."_s, face);
    text->setStyleSheet(u"color: rgb(150, 150, 150); background: transparent;"_s);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return face;
}

// The caption is named emptyText so refreshContentFace can find it and switch it between the plain
// wording and the no-match wording.
QWidget *makeEmptyFace(QWidget *parent)
{
    auto *face = new QWidget(parent);
    face->setObjectName(u"emptyView"_s);
    auto *column = new QVBoxLayout(face);
    column->addStretch(1);
    auto *icon = new QLabel(face);
    // Passing the face's device pixel ratio renders the 40 px symbol at the screen's real density.
    icon->setPixmap(SymbolIcon::pixmap(u"checklist"_s, QColor(150, 150, 150), 40, face->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *text = new QLabel(TaskView::emptyListText, face);
    text->setObjectName(u"emptyText"_s);
    text->setStyleSheet(u"color: rgb(150, 150, 150); background: transparent;"_s);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return face;
}

} // namespace

// Members are initialised in declaration order, and m_state comes first because every helper after
// it takes a reference to it. The deleter, project actions and live updates each get a callback
// that reloads the list.
TaskView::TaskView(AppState &appState, SupabaseService &account, Services services, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_account(account)
    , m_services(std::move(services))
    , m_state(new TaskScreenState(appState, TaskScreenState::floatingButtonFromEnvironment(), this))
    , m_loader(new TaskListLoader(*m_state, account, this))
    , m_creator(new TaskCreator(*m_state, m_services.clock, this))
    , m_deleter(new TaskDeleter(*m_state, account, [this] { reload(); }, this))
    , m_projectActions(new ProjectActions(*m_state, [this] { reload(); }, this))
    , m_navigation(new TaskScreenNavigation(*m_state, m_services.startRecording, this))
    , m_liveUpdates(new TaskLiveUpdates(*m_state, [this] { reload(); }, this))
{
    setObjectName(u"TaskView"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    buildListCard();
    // The list card gets stretch 1 and the detail card added later also gets stretch 1, so the two
    // split the width evenly, within the detail card's 300 px minimum.
    row->addWidget(m_listCard, 1);

    // Each state signal is wired to every refresh that reads it. For example, filterChanged
    // updates both the face and the bars, and errorMessageChanged updates both the error lines and
    // the face, because an error can replace the empty view.
    connect(m_state, &TaskScreenState::isLoadingChanged, this, &TaskView::refreshContentFace);
    connect(m_state, &TaskScreenState::tasksChanged, this, &TaskView::refreshContentFace);
    connect(m_state, &TaskScreenState::taskChanged, this, &TaskView::refreshContentFace);
    connect(m_state, &TaskScreenState::filterChanged, this, &TaskView::refreshContentFace);
    connect(m_state, &TaskScreenState::filterChanged, this, &TaskView::refreshBars);
    connect(m_state, &TaskScreenState::errorMessageChanged, this, &TaskView::refreshErrorLine);
    connect(m_state, &TaskScreenState::creationErrorMessageChanged, this, &TaskView::refreshErrorLine);
    connect(m_state, &TaskScreenState::errorMessageChanged, this, &TaskView::refreshContentFace);
    connect(m_state, &TaskScreenState::selectedTaskChanged, this, &TaskView::refreshDetailPanel);
    connect(m_state, &TaskScreenState::showCreateModalChanged, this, &TaskView::refreshCreateModal);
    connect(m_state, &TaskScreenState::showDeleteConfirmationChanged, this, &TaskView::refreshAlerts);
    connect(m_state, &TaskScreenState::renameChanged, this, &TaskView::refreshAlerts);
    connect(m_state, &TaskScreenState::showInlineProjectPickerChanged, this, &TaskView::refreshPicker);
    connect(&m_appState, &AppState::showTaskDetailChanged, this, &TaskView::refreshDetailPanel);
    // Navigation hears of the new project first, and then the face and the bars recompute against
    // the new selection.
    connect(&m_appState, &AppState::selectedProjectChanged, this, [this] {
        m_navigation->selectedProjectChanged();
        refreshContentFace();
        refreshBars();
    });
    connect(&m_appState, &AppState::projectsChanged, this, &TaskView::refreshContentFace);

    // What the last load brought shows at once; showing the screen loads afresh behind it.
    m_loader->showStoredTasks();
    // The signals only fire on later changes, so each refresh runs once here to set the first
    // look.
    refreshBars();
    refreshContentFace();
    refreshErrorLine();
    refreshDetailPanel();
}

TaskView::~TaskView()
{
    // The reload callback captures this, so live updates are detached before the view goes away.
    m_liveUpdates->detach();
}

NewCreateTaskModal *TaskView::createModal() const
{
    return m_createModal;
}

PopupOverlay *TaskView::alertOverlay() const
{
    return m_alertOverlay;
}

PopupOverlay *TaskView::projectPickerOverlay() const
{
    return m_pickerOverlay;
}

QWidget *TaskView::membersPopover() const
{
    return m_membersPopover;
}

void TaskView::buildListCard()
{
    m_listCard = new TaskCard(u"taskListCard"_s, this);
    // The filter lets this view re-place the floating overlays when the card resizes, and close
    // the detail panel on a press on the card.
    m_listCard->installEventFilter(this);
    auto *column = new QVBoxLayout(m_listCard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header buttons float over the card's top right; this row (28 high,
    // 12 above and below) keeps them off the bars and the first lines.
    m_headerButtonsRow = new QWidget(m_listCard);
    m_headerButtonsRow->setFixedHeight(12 + 28 + 12);
    column->addWidget(m_headerButtonsRow);

    // The section header starts with a count of 0; refreshContentFace sets the real count and
    // decides whether the header shows.
    m_sectionHeader = new SectionHeaderView(m_state->selectedTab(), 0, cardColor(), m_listCard);
    column->addWidget(m_sectionHeader);

    // Only the bar mode builds these three widgets. In floating mode they stay null, which is why
    // refreshBars returns early and showEvent checks m_creationBar.
    if (!m_state->useFloatingButton()) {
        m_searchBar = new TaskSearchBar(*m_state, m_listCard);
        column->addWidget(m_searchBar);
        m_creationBar = new TaskCreationBar(*m_state, [this] { m_creator->createNewTask(); }, m_listCard);
        column->addWidget(m_creationBar);
        m_suggestions = new TaskSuggestionsRow(*m_state, m_listCard);
        column->addWidget(m_suggestions);
    }

    // A task that was not created: Retry sends it again (its title is back
    // in the bar).
    m_creationError = new TaskErrorLine([this] { m_creator->createNewTask(); },
                                        [this] { m_state->setCreationErrorMessage(QString()); }, m_listCard);
    // Named so it can be told apart from the other error lines of the same type.
    m_creationError->setObjectName(u"creationErrorLine"_s);
    column->addWidget(m_creationError);
    // Retry does again what failed: a deletion, else the load.
    m_errorLine = new TaskErrorLine(
        [this] {
            if (m_deleter->canRetry())
                m_deleter->retryFailed();
            else
                reload();
        },
        [this] { m_state->setErrorMessage(QString()); }, m_listCard);
    column->addWidget(m_errorLine);

    // The list area is a stack of four faces, and only one of them shows at a time.
    m_content = new QStackedWidget(m_listCard);
    m_loadingFace = makeLoadingFace(m_content);
    m_emptyFace = makeEmptyFace(m_content);
    auto *errorFace = new QWidget(m_content);
    auto *errorColumn = new QVBoxLayout(errorFace);
    errorColumn->addStretch(1);
    // The first-load error has no deletion to consider, so its Retry reloads. Dismissing it clears
    // the shared message, which also empties the line above the list.
    m_firstLoadError = new TaskErrorLine([this] { reload(); }, [this] { m_state->setErrorMessage(QString()); },
                                         errorFace);
    errorColumn->addWidget(m_firstLoadError);
    errorColumn->addStretch(1);
    // The canvas creates its rows and project headers through these factories. The row factory
    // unpacks RowFlags into makeRow's parameters.
    m_canvas = new TaskListCanvas(
        *m_state,
        [this](const TaskItem &listed, const TaskListCanvas::RowFlags &flags, QWidget *parent) {
            return makeRow(listed, flags.isSelected, flags.hideStatus, flags.isSelectionMode,
                           flags.isSelectedForBulkAction, parent);
        },
        [this](const Project &project, QWidget *parent) { return makeProjectHeader(project, parent); }, m_content);
    // Return works from the stored task and does nothing once the id has left the store. Space and
    // Delete act on the row widget, so they need it to exist.
    m_canvas->setOnRowKey([this](const QString &taskId, int key) {
        auto *row = static_cast<ModernTaskRow *>(m_canvas->rowWidget(taskId));
        if (key == Qt::Key_Return) {
            if (const std::optional<TaskItem> listed = m_state->task(taskId))
                m_navigation->rowClicked(*listed);
        } else if (row && key == Qt::Key_Space) {
            row->pressStatus();
        } else if (row && key == Qt::Key_Delete) {
            row->revealDelete();
        }
    });
    // A click on empty list space closes an open detail panel and does nothing otherwise.
    m_canvas->setOnBackgroundClicked([this] {
        if (m_appState.showTaskDetail())
            m_navigation->closeDetailPanel();
    });
    // Insertion order sets the indices: loading 0, empty 1, error 2, list 3. The error face has no
    // member pointer and is reached as widget(2), so it must stay at index 2.
    m_content->addWidget(m_loadingFace);
    m_content->addWidget(m_emptyFace);
    m_content->addWidget(errorFace);
    m_content->addWidget(m_canvas);
    column->addWidget(m_content, 1);

    // The header buttons are built in both modes, and their bulk-delete action goes through
    // requestBulkDelete.
    m_headerButtons = new HeaderActionButtons(*m_state, m_state->useFloatingButton(),
                                              [this] { requestBulkDelete(); }, m_listCard);
    if (m_state->useFloatingButton()) {
        FloatingActionButton::Actions actions;
        actions.onNewChat = [this] { m_navigation->startNewChat(); };
        actions.onNewTask = [this] { m_state->setShowCreateModal(true); };
        actions.onRecordMeeting = [this] { m_navigation->startMeetingRecording(); };
        m_floatingButton = new FloatingActionButton(std::move(actions), 56, 48, 70, m_listCard);
        // Expanding or collapsing changes the button's size hint, so placeOverlays computes its
        // geometry again.
        connect(m_floatingButton, &FloatingActionButton::expandedChanged, this, &TaskView::placeOverlays);
    }
}

QWidget *TaskView::makeRow(const TaskItem &listed, bool isSelected, bool hideStatus, bool isSelectionMode,
                           bool isSelectedForBulkAction, QWidget *parent)
{
    ModernTaskRow::Options options;
    options.isSelected = isSelected;
    options.hideStatus = hideStatus;
    options.isSelectionMode = isSelectionMode;
    options.isSelectedForBulkAction = isSelectedForBulkAction;
    // The callbacks act on the task's id; its content comes from the store.
    options.onTaskClick = [this, listed] { m_navigation->rowClicked(listed); };
    // Only a task that already has a chat id gets the navigate-to-chat action.
    if (listed.chatId())
        options.onNavigateToChat = [this, listed] { m_navigation->sendTaskToChat(listed); };
    const QString taskId = listed.taskId();
    // Only the id is captured, so the deletion targets the task as it is when the action runs, not
    // a copy of it.
    options.onDelete = [this, taskId] { m_deleter->deleteTask(taskId); };
    options.makeScheduledTimeBadge = [](const QDateTime &time, QWidget *badgeParent) -> QWidget * {
        return new ScheduledTimeBadge(time, badgeParent);
    };
    // The store's current copy is preferred, and the listed copy is used only when the id is no
    // longer in the store.
    return new ModernTaskRow(m_appState, m_state->task(taskId).value_or(listed), std::move(options), parent);
}

QWidget *TaskView::makeProjectHeader(const Project &project, QWidget *parent)
{
    ProjectHeaderView::Actions actions;
    actions.onMembers = [this, project](QWidget *anchor) { showMembers(project, anchor); };
    actions.onRename = [this, project] { m_projectActions->renameProject(project); };
    // onDelete stays unset for projects that cannot be deleted.
    if (m_projectActions->canDelete(project))
        actions.onDelete = [this, project] { m_projectActions->deleteProject(project); };
    return new ProjectHeaderView(project, std::move(actions), parent);
}

void TaskView::showMembers(const Project &project, QWidget *anchor)
{
    // One project's window at a time.
    m_state->setProjectInviteTarget(project);
    // deleteLater removes the earlier popover once control returns to the event loop.
    if (m_membersPopover)
        m_membersPopover->deleteLater();
    auto *popover = ChatMembersPopover::forProject(m_appState, project.id(), this);
    m_membersPopover = popover;
    const QString projectId = project.id();
    // The invite target is cleared only if it still names this project, so a target that a later
    // popover set meanwhile survives.
    connect(popover, &ChatMembersPopover::closed, this, [this, projectId] {
        if (m_state->projectInviteTarget() && m_state->projectInviteTarget()->id() == projectId)
            m_state->setProjectInviteTarget(std::nullopt);
    });
    popover->popUpUnder(anchor);
}

// Any current widget other than the loading, empty or list face is the unnamed error face at index
// 2.
TaskView::ContentFace TaskView::contentFace() const
{
    if (m_content->currentWidget() == m_loadingFace)
        return ContentFace::loading;
    if (m_content->currentWidget() == m_emptyFace)
        return ContentFace::empty;
    if (m_content->currentWidget() == m_canvas)
        return ContentFace::list;
    return ContentFace::firstLoadError;
}

void TaskView::refreshContentFace()
{
    const bool hasError = !m_state->errorMessage().isEmpty();
    QWidget *face = m_canvas;
    // A reload keeps the list in view; the loading view stands only for a first load.
    if (m_state->isLoading() && m_state->taskIds().isEmpty())
        face = m_loadingFace;
    else if (!m_appState.selectedProject() && !m_state->hasFilteredTasks())
        face = hasError && !m_state->hasListedTasks() ? m_content->widget(2) : m_emptyFace;
    if (m_content->currentWidget() != face)
        m_content->setCurrentWidget(face);
    // Focus parked during the first load moves to the list once the list shows. That happens only
    // if the parked widget still has focus and, when it is a text field, nothing has been typed.
    // std::exchange clears the pointer either way, so the move is tried only once.
    if (face == m_canvas && m_focusWaitingForList) {
        const QPointer<QWidget> waiting = std::exchange(m_focusWaitingForList, nullptr);
        const auto *field = qobject_cast<QLineEdit *>(waiting.data());
        if (waiting && waiting->hasFocus() && (!field || field->text().isEmpty()))
            m_canvas->setFocus(Qt::OtherFocusReason);
    }
    // The caption follows whether a search is filtering the list.
    if (face == m_emptyFace) {
        m_emptyFace->findChild<QLabel *>(u"emptyText"_s)
            ->setText(m_state->isFilteringBySearch() ? noSearchMatchesText : emptyListText);
    }
    // "All" draws no header at all, and so needs no count: counting a long list takes a while.
    const bool drawsHeader = !m_appState.selectedProject() && SectionHeaderView::drawsHeader(m_state->selectedTab());
    if (drawsHeader)
        m_sectionHeader->setTaskCount(int(m_state->filteredCount()));
    // The header is hidden whenever a project is selected or the tab draws no header.
    m_sectionHeader->setVisible(drawsHeader);
    // Runs last because the error lines depend on which face is now current.
    refreshErrorLine();
}

void TaskView::refreshErrorLine()
{
    const QString &message = m_state->errorMessage();
    m_errorLine->setMessage(message);
    // Both lines always carry the same message, and only their visibility differs.
    m_firstLoadError->setMessage(message);
    // One line: where the empty view would be on a first load, else above the list.
    const bool inPlaceOfList = m_content->currentWidget() == m_content->widget(2);
    // For example, with the error face current, the first-load line shows the message and this one
    // hides; with the list current, this one shows above it.
    m_errorLine->setVisible(!message.isEmpty() && !inPlaceOfList);
    m_creationError->setMessage(m_state->creationErrorMessage());
    // The creation error shows independently of the face, whenever its own message is set.
    m_creationError->setVisible(!m_state->creationErrorMessage().isEmpty());
}

void TaskView::refreshBars()
{
    // In floating mode none of the bars exist.
    if (m_state->useFloatingButton())
        return;
    // Searching swaps the creation bar and the suggestions for the search bar. Focus goes to the
    // search field on every refresh while searching, including after a project change.
    const bool searching = m_state->isSearching();
    m_searchBar->setVisible(searching);
    m_creationBar->setVisible(!searching);
    m_suggestions->setVisible(!searching);
    if (searching)
        m_searchBar->field()->setFocus();
}

void TaskView::refreshDetailPanel()
{
    const bool visible = m_state->isDetailPanelVisible();
    if (!visible) {
        // The pointers are nulled at once, so detailView() reads null before the deferred deletion
        // happens.
        if (m_detailCard) {
            m_detailCard->deleteLater();
            m_detailCard = nullptr;
            m_detailView = nullptr;
            m_detailIdentity.clear();
        }
    } else {
        // The dereference relies on a selected task being present whenever the panel is visible.
        const TaskItem task = *m_state->selectedTask();
        // The identity joins the task id and the chat id, for example "t1-empty". When the task
        // gets its first chat, the identity becomes "t1-c9", a mismatch that builds a fresh panel.
        const QString identity = task.taskId() + u'-' + task.chatId().value_or(u"empty"_s);
        if (identity != m_detailIdentity) {
            // Another task or a first chat id: a fresh panel.
            if (m_detailCard)
                m_detailCard->deleteLater();
            m_detailIdentity = identity;
            m_detailCard = new TaskCard(u"taskDetailCard"_s, this);
            // Room for the panel's chat field beside its buttons, even in a
            // narrow window; the list gives way.
            m_detailCard->setMinimumWidth(detailPanelMinimumWidth);
            auto *cardLayout = new QVBoxLayout(m_detailCard);
            cardLayout->setContentsMargins(0, 0, 0, 0);
            m_detailView = new TaskDetailView(
                m_appState, task.taskId(), [this] { m_navigation->closeDetailPanel(); },
                [this] {
                    m_navigation->closeDetailPanel();
                    reload();
                },
                m_services.detail, m_detailCard);
            cardLayout->addWidget(m_detailView);
            // Added after the list card in the view's own row, so it sits on the right with the
            // same stretch.
            static_cast<QHBoxLayout *>(layout())->addWidget(m_detailCard, 1);
            // The card is created after the view is already shown, so it must be shown explicitly.
            m_detailCard->show();
        }
    }
    // The header buttons and their spacer row show only while no panel is open.
    m_headerButtons->setVisible(!visible);
    m_headerButtonsRow->setVisible(!visible);
    if (m_floatingButton)
        m_floatingButton->setVisible(!visible);
    // The rows are rebuilt because their flags include which task is selected.
    m_canvas->scheduleRebuild();
    // Showing or hiding the panel changes the list card's size, and the overlays are re-placed
    // from that size.
    placeOverlays();
}

void TaskView::refreshCreateModal()
{
    if (!m_state->showCreateModal()) {
        // The modal is dropped whenever the flag is off, even if it has already closed itself.
        if (m_createModal)
            m_createModal->deleteLater();
        m_createModal = nullptr;
        return;
    }
    // A repeated true signal keeps the existing modal rather than stacking a second one.
    if (m_createModal)
        return;
    // The modal starts from the state's draft text, tag and project, and its edits flow back
    // through the connections below.
    auto *modal = new NewCreateTaskModal(
        m_state->newTaskText(), m_state->selectedTag(), m_state->newTaskProject(), m_appState.projects(),
        [this](std::optional<QDateTime>) { m_creator->createNewTask(); }, this);
    m_createModal = modal;
    connect(modal, &NewCreateTaskModal::taskTextChanged, m_state, &TaskScreenState::setNewTaskText);
    connect(modal, &NewCreateTaskModal::selectedProjectChanged, m_state, &TaskScreenState::setNewTaskProject);
    // The modal closing itself clears the flag, which runs this method again to drop it.
    connect(modal, &NewCreateTaskModal::isPresentedChanged, this, [this](bool presented) {
        if (!presented)
            m_state->setShowCreateModal(false);
    });
    // The modal covers the whole view, and placeOverlays keeps it sized on each later resize.
    modal->setGeometry(rect());
    modal->show();
    modal->raise();
    modal->focusInput();
}

void TaskView::refreshAlerts()
{
    const bool wantDelete = m_state->showDeleteConfirmation();
    const bool wantRename = m_state->showRenameAlert();
    // The pointer is nulled at once while the overlay animates away, so a new request during the
    // animation builds a fresh overlay.
    if (!wantDelete && !wantRename) {
        if (m_alertOverlay)
            m_alertOverlay->dismissAnimated();
        m_alertOverlay = nullptr;
        return;
    }
    if (m_alertOverlay)
        return;
    TaskAlertPopup *popup = nullptr;
    std::function<void()> cancel;
    // When both alerts are wanted, the delete confirmation wins, and its message counts the
    // selected tasks.
    if (wantDelete) {
        TaskAlertPopup::Content content{u"Delete Tasks"_s,
                                        TaskDeleter::confirmationMessage(int(m_state->selectedTasks().size())),
                                        std::nullopt, QString(), u"Delete"_s, true};
        cancel = [this] { m_state->setShowDeleteConfirmation(false); };
        popup = new TaskAlertPopup(content, cancel, [this](const QString &) { confirmBulkDelete(); });
    } else {
        TaskAlertPopup::Content content{u"Rename Project"_s, u"Enter a new name for the project"_s,
                                        u"Project Name"_s, m_state->newProjectName(), u"Rename"_s, false};
        cancel = [this] { m_projectActions->cancelRename(); };
        // The typed name is stored before confirmRename runs, so the rename reads the latest text.
        popup = new TaskAlertPopup(content, cancel, [this](const QString &name) {
            m_state->setNewProjectName(name);
            m_projectActions->confirmRename();
        });
    }
    // The overlay receives the same cancel callback as the popup.
    m_alertOverlay = new PopupOverlay(popup, cancel, 0.3, this);
    m_alertOverlay->present();
    // A rename field gets focus with its text selected, so typing replaces the old name. Without a
    // field, the popup itself takes focus so keys reach it.
    if (popup->field()) {
        popup->field()->setFocus();
        popup->field()->selectAll();
    } else {
        popup->setFocus();
    }
}

void TaskView::requestBulkDelete()
{
    m_deleter->requestBulkDelete();
}

void TaskView::confirmBulkDelete()
{
    // The flag is cleared first, so the alert is dismissed through refreshAlerts before the
    // deletion starts.
    m_state->setShowDeleteConfirmation(false);
    m_deleter->deleteSelectedTasks();
}

void TaskView::refreshPicker()
{
    if (!m_state->showInlineProjectPicker()) {
        if (m_pickerOverlay)
            m_pickerOverlay->dismissAnimated();
        m_pickerOverlay = nullptr;
        return;
    }
    if (m_pickerOverlay)
        return;
    auto *picker = new ProjectPickerPopup(m_appState.projects(), m_state->newTaskProject());
    // Choosing a project stores it as the new task's project and closes the picker in the same
    // step.
    connect(picker, &ProjectPickerPopup::selectedProjectChanged, this, [this, picker] {
        m_state->setNewTaskProject(picker->selectedProject());
        m_state->setShowInlineProjectPicker(false);
    });
    // Parented to the list card, so it sits over the list only, 70 px down and 32 px in from the
    // card's top right.
    m_pickerOverlay = new PopupOverlay(picker, [this] { m_state->setShowInlineProjectPicker(false); }, 0.2, m_listCard);
    m_pickerOverlay->setContentPlacement(Qt::AlignTop | Qt::AlignRight, QMargins(0, 70, 32, 0));
    m_pickerOverlay->present();
}

void TaskView::placeOverlays()
{
    // The buttons sit 24 px from the card's right edge and are centred in the 28 px band below the
    // 12 px top margin. For example, an 80×20 size in a 600 px card lands at x 496, y 16.
    if (m_headerButtons) {
        m_headerButtons->adjustSize();
        const QSize size = m_headerButtons->sizeHint();
        m_headerButtons->setGeometry(m_listCard->width() - 24 - size.width(), 12 + (28 - size.height()) / 2,
                                     size.width(), size.height());
        m_headerButtons->raise();
    }
    if (m_floatingButton) {
        m_floatingButton->adjustSize();
        const QSize size = m_floatingButton->sizeHint();
        // The button sits 24 px in from the bottom-right corner, moved 4 px outward. For example,
        // a 56×56 size in a 600×800 card lands at x 524, y 724.
        m_floatingButton->setGeometry(m_listCard->width() - 24 - size.width() + 4,
                                      m_listCard->height() - 24 - size.height() + 4, size.width(), size.height());
        m_floatingButton->raise();
    }
    // The modal is re-sized here too, so it keeps covering the view after each resize.
    if (m_createModal)
        m_createModal->setGeometry(rect());
}

void TaskView::reload()
{
    m_loader->reload();
}

void TaskView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore, and do not count as
    // arriving at the screen.
    if (event->spontaneous())
        return;
    // The screen came into view: fresh tasks and projects, and live updates.
    m_loader->reload();
    m_projectActions->refreshProjects();
    // A new task's project defaults to whichever project is selected on arrival.
    m_state->setNewTaskProject(m_appState.selectedProject());
    m_liveUpdates->attach();
    placeOverlays();
    // Arriving by keyboard, the first key must land somewhere: on the list,
    // else where a task is written.
    QTimer::singleShot(0, this, [this] {
        const QWidget *focused = QApplication::focusWidget();
        if (!isVisible() || (focused && isAncestorOf(focused)))
            return;
        if (m_content->currentWidget() == m_canvas) {
            m_canvas->setFocus(Qt::OtherFocusReason);
            return;
        }
        // The list is still loading: the focus waits in the creation bar and
        // goes on to the list when it comes, unless the user acted meanwhile.
        QWidget *waiting = m_creationBar && m_creationBar->isVisible() ? static_cast<QWidget *>(m_creationBar->field())
                                                                       : m_floatingButton;
        // With the creation bar hidden and no floating button, nothing can take focus, and the
        // method gives up.
        if (!waiting)
            return;
        waiting->setFocus(Qt::OtherFocusReason);
        m_focusWaitingForList = waiting;
    });
}

void TaskView::hideEvent(QHideEvent *event)
{
    // Only a real hide detaches live updates, which mirrors showEvent's spontaneous check.
    if (!event->spontaneous())
        m_liveUpdates->detach();
    QWidget::hideEvent(event);
}

void TaskView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void TaskView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
}

// Only events aimed at the card itself are seen here. A press there closes an open panel, and the
// base result lets the event continue to the card.
bool TaskView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listCard && event->type() == QEvent::Resize)
        placeOverlays();
    if (watched == m_listCard && event->type() == QEvent::MouseButtonPress && m_appState.showTaskDetail())
        m_navigation->closeDetailPanel();
    return QWidget::eventFilter(watched, event);
}
