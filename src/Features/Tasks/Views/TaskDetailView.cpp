/*
 * Shows one task of the shared AppState: a header with the title, project chip, relative scheduled
 * time and close button, over a ChatView for the task's chat. The view keeps only the task id and
 * reads the task from the store each time. Store changes, project-list changes, a chat-id
 * notification and a 30-second timer each lead to render() and, where needed, to a new chat area
 * or refreshed selector rows. Choosing a project starts a detached coroutine, and a file-wide map
 * of request numbers per task lets only the newest change of a task update the store.
 */
#include "Features/Tasks/Views/TaskDetailView.h"

#include "Features/Tasks/RelativeTimeFormatter.h"

#include "API/Backend/ResultOf.h"
#include "API/Backend/TaskRoutes.h"
#include "API/Backend/TaskUpdateResponse.h"
#include "AppState/AppState.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Json/Iso8601Date.h"
#include "UI/DesignSystem/PopupContainer.h"
#include "UI/DesignSystem/PopupOverlay.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/ProjectPickerMenuItem.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The newest project change asked for each task, by any panel.
QHash<QString, quint64> &newestProjectChanges()
{
    static QHash<QString, quint64> newest;
    return newest;
}
// Shared by every panel and only ever incremented, so each request number is unique. Since the
// first is 1, a pending request of 0 can mean none.
quint64 projectChangeCounter = 0;

// The stored task, now in `projectId`; the task list follows the store.
void moveStoredTask(AppState &store, const QString &taskId, const QString &projectId)
{
    // A task no longer in the store stays absent; it is not recreated.
    const auto current = store.tasks().constFind(taskId);
    if (current == store.tasks().constEnd())
        return;
    const TaskItem &old = *current;
    // Every field is copied from the stored task except the project id, and the result goes to
    // upsertTask under the same task id.
    store.upsertTask(TaskItem(old.taskId(), old.userId(), old.title(), old.description(), old.createdAt(), old.status(),
                              old.category(), old.subtasks(), old.isGeneratingSubtasks(), old.chatId(),
                              old.scheduledTime(), projectId, old.source()));
}

QString trimmed(const std::optional<QString> &text)
{
    // A missing text and a blank one both give an empty string.
    return text ? text->trimmed() : QString();
}

QString orNil(const std::optional<QString> &text)
{
    // Used only in log lines, to show a missing value as "nil".
    return text ? *text : u"nil"_s;
}

// Thirty seconds: the timer re-renders the header on this beat so the relative scheduled time
// keeps up with the clock.
constexpr int clockRefreshMs = 30'000;

} // namespace

TaskDetailView::TaskDetailView(AppState &appState, const QString &taskId, std::function<void()> onClose,
                               std::function<void()> onDelete, Services services, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_taskId(taskId)
    , m_onClose(std::move(onClose))
    , m_onDelete(std::move(onDelete))
    , m_services(std::move(services))
{
    setObjectName(u"TaskDetailView"_s);
    // Neither the chat area nor the header sits in a layout; resizeEvent places both by hand and
    // raises the header above the chat.
    m_chatArea = new QWidget(this);
    m_chatArea->setObjectName(u"TaskChatArea"_s);
    m_chatLayout = new QVBoxLayout(m_chatArea);
    m_chatLayout->setContentsMargins(0, 0, 0, 0);
    buildHeader();

    // Settled before the observers are attached, so the first render and chat area already use the
    // task's stored chat id.
    settleChatId();
    const std::optional<TaskItem> current = task();
    // The baseline that onTaskEntryChanged compares against, so an unchanged stored id is not
    // taken for a new one.
    m_seenTaskChatId = current ? current->chatId() : std::nullopt;

    m_appState.observeTask(m_taskId, this, [this] { onTaskEntryChanged(); });
    // A renamed project changes the chip label and the selector rows, even though the task itself
    // did not change.
    connect(&m_appState, &AppState::projectsChanged, this, [this] {
        render();
        refreshSelectorRows();
    });
    // A second path for the chat id, independent of the store; onTaskChatIdUpdated filters it to
    // this task.
    NotificationCenter::defaultCenter().addObserver(
        NotificationNames::taskChatIdUpdated, this,
        [this](const NotificationCenter::Notification &note) { onTaskChatIdUpdated(note.userInfo); });

    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(clockRefreshMs);
    connect(m_clockTimer, &QTimer::timeout, this, &TaskDetailView::render);
    m_clockTimer->start();

    render();
    refreshChatArea();
}

TaskDetailView::~TaskDetailView() = default;

void TaskDetailView::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(u"TaskDetailHeader"_s);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(20, 15, 20, 24);
    row->setSpacing(16);
    row->addStretch(1);

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(6);
    titleBlock->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title = new QLabel(m_header);
    m_title->setObjectName(u"TaskDetailTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setStyleSheet(u"color: white; font-size: 18px; font-weight: 600;"_s);
    titleBlock->addWidget(m_title, 0, Qt::AlignHCenter);

    m_projectChip = new TaskProjectChip(m_header);
    connect(m_projectChip, &QPushButton::clicked, this, &TaskDetailView::showProjectSelector);
    titleBlock->addWidget(m_projectChip, 0, Qt::AlignHCenter);

    m_time = new QLabel(m_header);
    m_time->setObjectName(u"TaskScheduledTime"_s);
    m_time->setStyleSheet(u"color: gray; font-size: 12px; padding-top: 4px;"_s);
    titleBlock->addWidget(m_time, 0, Qt::AlignHCenter);
    row->addLayout(titleBlock);
    row->addStretch(1);

    m_closeButton = new QToolButton(m_header);
    m_closeButton->setObjectName(u"TaskDetailCloseButton"_s);
    m_closeButton->setIcon(SymbolIcon::icon(u"xmark"_s, QColor(255, 255, 255, qRound(0.85 * 255)), 14));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setToolTip(tr("Close"));
    m_closeButton->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    row->addWidget(m_closeButton, 0, Qt::AlignTop);
}

std::optional<TaskItem> TaskDetailView::task() const
{
    const auto found = m_appState.tasks().constFind(m_taskId);
    if (found == m_appState.tasks().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<Project> TaskDetailView::currentProject() const
{
    const std::optional<TaskItem> current = task();
    // A project id that matches no project also gives nullopt, so the chip shows "No Project".
    if (!current || !current->projectId())
        return std::nullopt;
    for (const Project &project : m_appState.projects()) {
        if (project.id() == *current->projectId())
            return project;
    }
    return std::nullopt;
}

// The settled id wins when it is non-blank after trimming; otherwise the task's own id, trimmed.
// For a settled "  " and a task id " c1 ", the result is "c1".
QString TaskDetailView::resolveChatId(const std::optional<QString> &currentChatId,
                                      const std::optional<TaskItem> &task)
{
    const QString settled = trimmed(currentChatId);
    if (!settled.isEmpty())
        return settled;
    return task ? trimmed(task->chatId()) : QString();
}

QString TaskDetailView::resolvedChatId() const
{
    return resolveChatId(m_currentChatId, task());
}

QString TaskDetailView::chatIdentity() const
{
    const QString chatId = resolvedChatId();
    // The suffix keeps a chatless task distinct: when a chat id arrives, the identity goes from
    // "t1-empty" to "t1-c9", and refreshChatArea builds a new chat view.
    return m_taskId + u'-' + (chatId.isEmpty() ? u"empty"_s : chatId);
}

void TaskDetailView::settleChatId()
{
    const std::optional<TaskItem> current = task();
    KLOG_INFO(Task, u"🔍 TaskDetailView.onAppear - taskId: "_s + m_taskId);
    KLOG_INFO(Task, u"🔍 TaskDetailView.onAppear - task exists: "_s + (current ? u"true"_s : u"false"_s));
    KLOG_INFO(Task, u"🔍 TaskDetailView.onAppear - task.chatId: "_s + orNil(current ? current->chatId() : std::nullopt));
    KLOG_DEBUG(Task, u"🔍 TaskDetailView.onAppear - task.title: "_s + orNil(current ? current->title() : std::nullopt));
    // Only a non-empty stored id is taken; otherwise any earlier id is cleared.
    if (current && current->chatId() && !current->chatId()->isEmpty()) {
        m_currentChatId = current->chatId();
        KLOG_INFO(Task, u"🔍 TaskDetailView.onAppear - Setting currentChatId to: "_s + *current->chatId());
    } else {
        m_currentChatId.reset();
        KLOG_INFO(Task, u"🔍 TaskDetailView.onAppear - No chatId for task "_s + m_taskId);
    }
}

void TaskDetailView::onTaskEntryChanged()
{
    const std::optional<TaskItem> current = task();
    const std::optional<QString> chatId = current ? current->chatId() : std::nullopt;
    // Only a change of the stored chat id since the last look counts. Other task edits leave
    // m_currentChatId alone, which may hold a notified id the store has not caught up with.
    if (chatId != m_seenTaskChatId) {
        m_seenTaskChatId = chatId;
        // A cleared or empty stored id never clears the current one; it only moves the baseline.
        if (chatId && !chatId->isEmpty() && chatId != m_currentChatId) {
            KLOG_INFO(Task, u"Task %1 chat ID updated to %2 via task binding"_s.arg(m_taskId, *chatId));
            m_currentChatId = chatId;
        }
    }
    // Every store change re-renders the header, the selector rows and, if the identity changed,
    // the chat area.
    render();
    refreshSelectorRows();
    refreshChatArea();
}

void TaskDetailView::onTaskChatIdUpdated(const QVariantMap &userInfo)
{
    const auto taskId = userInfo.constFind(u"taskId"_s);
    const auto chatId = userInfo.constFind(u"chatId"_s);
    // Both keys must be present and hold exactly a QString. Any other type, or a missing key,
    // drops the whole notification.
    if (taskId == userInfo.constEnd() || chatId == userInfo.constEnd()
        || taskId->metaType() != QMetaType::fromType<QString>() || chatId->metaType() != QMetaType::fromType<QString>())
        return;
    if (taskId->toString() != m_taskId)
        return;
    KLOG_INFO(Task, u"TaskDetailView received chat ID update for task %1: %2"_s.arg(m_taskId, chatId->toString()));
    // The notified id replaces the current one outright. If it is blank, resolveChatId falls back
    // to the task's stored id.
    m_currentChatId = chatId->toString();
    m_isCreatingChat = false;
    refreshChatArea();
}

QDateTime TaskDetailView::now() const
{
    // A clock in the services, when set, replaces the system time in UTC.
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTimeUtc();
}

QString TaskDetailView::relativeScheduledTime(const std::optional<TaskItem> &task, const QDateTime &now)
{
    if (!task || !task->scheduledTime())
        return {};
    // A scheduled time that fails to parse hides the time label, just as a missing one does.
    const std::optional<QDateTime> date = Iso8601Date::parse(*task->scheduledTime());
    if (!date)
        return {};
    return RelativeTimeFormatter::abbreviated(*date, now);
}

void TaskDetailView::render()
{
    const std::optional<TaskItem> current = task();
    showTitle(current && current->title() ? *current->title() : QString());
    const std::optional<Project> project = currentProject();
    const QString name = project ? project->name() : tr("No Project");
    m_projectChip->setProjectName(name);
    // The chip is disabled while isUpdatingProject() holds, so no second selector opens during an
    // update.
    m_projectChip->setEnabled(!isUpdatingProject());

    const QString time = relativeScheduledTime(current, now());
    m_time->setText(time);
    // With no scheduled time the label takes no room in the header.
    m_time->setVisible(!time.isEmpty());
}

void TaskDetailView::refreshChatArea()
{
    const QString identity = chatIdentity();
    // The same task and chat keep the existing view, so re-renders do not rebuild the
    // conversation.
    if (m_chatView && identity == m_chatViewIdentity)
        return;
    const QString chatId = resolvedChatId();
    if (m_chatView) {
        m_chatView->hide();
        // Hidden at once but deleted later, because this can run from a signal raised while the
        // old view is still in use.
        m_chatView->deleteLater();
        m_chatView = nullptr;
    }
    m_chatViewIdentity = identity;
    if (chatId.isEmpty())
        KLOG_INFO(Task, u"Task %1 has no chat, will create one when first message is sent"_s.arg(m_taskId));
    // An empty resolved id passes nullopt, so the view starts without a chat.
    m_chatView = new ChatView(m_appState, chatId.isEmpty() ? std::nullopt : std::optional<QString>(chatId), false,
                              m_taskId, m_services.chat, m_chatArea);
    m_chatView->setObjectName(u"TaskChatView"_s);
    m_chatLayout->addWidget(m_chatView);
    m_chatView->show();
    Q_EMIT chatViewReplaced();
}

void TaskDetailView::showProjectSelector()
{
    // Only one selector at a time, and none while a project change is pending.
    if (m_projectSelector || isUpdatingProject())
        return;
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_selectorRows = new QWidget(rows);
    m_selectorRows->setObjectName(u"TaskProjectSelectorRows"_s);
    auto *projectColumn = new QVBoxLayout(m_selectorRows);
    projectColumn->setContentsMargins(0, 0, 0, 0);
    projectColumn->setSpacing(0);
    column->addWidget(m_selectorRows);

    // Its visibility follows isUpdatingProject() in refreshSelectorRows.
    m_updatingRow = new QWidget(rows);
    m_updatingRow->setObjectName(u"TaskProjectUpdatingRow"_s);
    auto *updating = new QHBoxLayout(m_updatingRow);
    updating->setContentsMargins(0, 8, 0, 8);
    updating->addStretch(1);
    updating->addWidget(new ProgressSpinner(0.7, m_updatingRow));
    auto *updatingText = new QLabel(tr("Updating..."), m_updatingRow);
    updatingText->setStyleSheet(u"color: rgba(235, 235, 245, 0.6); font-size: 11px;"_s);
    updating->addWidget(updatingText);
    updating->addStretch(1);
    column->addWidget(m_updatingRow);

    auto *container = new PopupContainer(rows, 200);
    m_projectSelector = new PopupOverlay(container, [this] { hideProjectSelector(); }, 0.2, this);
    m_projectSelector->setObjectName(u"TaskProjectSelector"_s);
    // Placed below the chat's top inset, centred across the panel.
    m_projectSelector->setContentPlacement(Qt::AlignHCenter | Qt::AlignTop, QMargins(0, chatTopInset, 0, 0));
    refreshSelectorRows();
    m_projectSelector->present();
    // Escape closes it, wherever the keyboard focus was.
    m_projectSelector->setFocusPolicy(Qt::StrongFocus);
    // Key presses on the overlay pass through eventFilter, which handles only Escape.
    m_projectSelector->installEventFilter(this);
    m_projectSelector->setFocus(Qt::PopupFocusReason);
}

bool TaskDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_projectSelector && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        hideProjectSelector();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TaskDetailView::hideProjectSelector()
{
    if (!m_projectSelector)
        return;
    // The members are cleared before the dismissal starts, so refreshSelectorRows and
    // showProjectSelector see no selector while it animates away, and a new one may open at once.
    PopupOverlay *selector = m_projectSelector;
    m_projectSelector = nullptr;
    m_selectorRows = nullptr;
    m_updatingRow = nullptr;
    selector->dismissAnimated();
}

void TaskDetailView::refreshSelectorRows()
{
    if (!m_projectSelector || !m_selectorRows)
        return;
    m_updatingRow->setVisible(isUpdatingProject());
    const std::optional<Project> project = currentProject();
    const QList<Project> &projects = m_appState.projects();
    QList<ProjectPickerMenuItem *> rows = m_selectorRows->findChildren<ProjectPickerMenuItem *>(
        QString(), Qt::FindDirectChildrenOnly);
    // Rows waiting for deleteLater are still children; the "retired" flag keeps them out of the
    // comparison and out of a second removal.
    rows.removeIf([](const ProjectPickerMenuItem *row) { return row->property("retired").toBool(); });
    // The same projects means the same count, ids and names, in the same order; any difference
    // rebuilds every row.
    bool sameProjects = rows.size() == projects.size();
    for (qsizetype i = 0; sameProjects && i < rows.size(); ++i)
        sameProjects = rows[i]->objectName() == u"TaskProjectRow-"_s + projects[i].id()
                       && rows[i]->text() == projects[i].name();
    if (sameProjects) {
        // Only the mark moves: the rows stay, so a click in progress keeps its row.
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i]->setSelected(project && project->id() == projects[i].id());
        return;
    }
    QLayout *layout = m_selectorRows->layout();
    // Old rows are taken out of the layout and hidden at once, but deleted later, since this can
    // run from a row's own click through updateTaskProject.
    for (ProjectPickerMenuItem *row : std::as_const(rows)) {
        layout->removeWidget(row);
        row->hide();
        row->setProperty("retired", true);
        row->deleteLater();
    }
    for (const Project &candidate : projects) {
        const QString projectId = candidate.id();
        // Each row captures its project id by value, so the callback still holds it after the list
        // changes.
        auto *row = new ProjectPickerMenuItem(candidate.name(), u"number"_s, project && project->id() == projectId,
                                              [this, projectId] { updateTaskProject(projectId); }, m_selectorRows);
        row->setObjectName(u"TaskProjectRow-"_s + projectId);
        layout->addWidget(row);
    }
    // New rows resize the popup from the inside out, before it is placed again.
    for (QWidget *widget = m_selectorRows; widget && widget != m_projectSelector; widget = widget->parentWidget()) {
        if (QLayout *widgetLayout = widget->layout()) {
            widgetLayout->invalidate();
            widgetLayout->activate();
        }
        widget->adjustSize();
    }
    // Placed again with the new size, keeping the top-centre position.
    m_projectSelector->setContentPlacement(Qt::AlignHCenter | Qt::AlignTop, QMargins(0, chatTopInset, 0, 0));
}

void TaskDetailView::updateTaskProject(const QString &projectId)
{
    const std::optional<Project> project = currentProject();
    // Choosing the project the task already has just closes the selector, with no request.
    if (project && project->id() == projectId) {
        hideProjectSelector();
        return;
    }
    m_pendingProjectRequest = ++projectChangeCounter;
    // Recorded for the task across all panels; an answer for any older number is dropped.
    newestProjectChanges().insert(m_taskId, m_pendingProjectRequest);
    // Marks the panel as updating: the chip is disabled and the updating row appears.
    render();
    refreshSelectorRows();
    // Not awaited: the answer finds the panel, if it is still there.
    runProjectUpdate(QPointer<TaskDetailView>(this), QPointer<AppState>(&m_appState), m_taskId, projectId,
                     m_pendingProjectRequest);
}

QCoro::Task<> TaskDetailView::runProjectUpdate(QPointer<TaskDetailView> self, QPointer<AppState> store,
                                               QString taskId, QString projectId, quint64 request)
{
    QCoro::Task<BackendResult<TaskUpdateResponse>> call = resultOf(TaskRoutes::updateTaskProject(taskId, projectId));
    const BackendResult<TaskUpdateResponse> outcome = co_await std::move(call);
    // Only the newest change of this task speaks, whichever panel asked and
    // whether or not it is still open: an older answer arriving late must
    // not put back the project the user moved away from.
    const bool newest = newestProjectChanges().value(taskId) == request;
    if (!newest) {
        KLOG_DEBUG(Task, u"Dropping the answer of an older project change for task "_s + taskId);
    } else {
        // The entry is removed once answered, so the map does not grow, and any older answer still
        // on its way compares against 0 and is dropped.
        newestProjectChanges().remove(taskId);
        if (!outcome.isSuccess()) {
            KLOG_ERROR(Task, u"Failed to update task project: "_s + outcome.errorDescription());
        } else {
            KLOG_INFO(Task, u"Successfully updated task %1 project to %2"_s.arg(taskId, projectId));
            // The store may be gone by the time the answer arrives; the panel may be as well.
            if (store)
                moveStoredTask(*store, taskId, projectId);
        }
    }
    // Stops when the panel is closed or has since asked for another change, whose own answer will
    // release it. A panel whose answer was dropped as older is still released here.
    if (!self || self->m_pendingProjectRequest != request)
        co_return;
    // 0 means no pending request.
    self->m_pendingProjectRequest = 0;
    self->render();
    // Success closes the selector. Failure leaves it open, with the rows refreshed against the
    // unchanged project.
    if (outcome.isSuccess())
        self->hideProjectSelector();
    else
        self->refreshSelectorRows();
    Q_EMIT self->projectUpdateFinished();
}

void TaskDetailView::showTitle(const QString &title)
{
    m_closeButton->setAccessibleName(tr("Close task: %1").arg(title.isEmpty() ? tr("untitled task") : title));
    // Centred between the close button and the same room on the left; a
    // longer title ends in "…" and shows whole as the tooltip.
    m_title->ensurePolished();
    // The side room is the header margin, the close button and the row spacing. With a 24-pixel
    // button, side is 20 + 24 + 16 = 60; at a width of 400 the title gets 280 pixels, and never
    // less than 40.
    const int side = 20 + m_closeButton->sizeHint().width() + 16;
    const int room = std::max(40, width() - 2 * side);
    const QString shown = m_title->fontMetrics().elidedText(title, Qt::ElideRight, room);
    m_title->setText(shown);
    // The tooltip appears only when the title was cut.
    m_title->setToolTip(shown == title ? QString() : title);
}

void TaskDetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const std::optional<TaskItem> current = task();
    // The title is cut again because its room depends on the width.
    showTitle(current && current->title() ? *current->title() : QString());
    // The chat area fills everything below chatTopInset; qMax keeps a panel shorter than the inset
    // from getting a negative height.
    m_chatArea->setGeometry(0, chatTopInset, width(), qMax(0, height() - chatTopInset));
    m_header->setGeometry(0, 0, width(), m_header->sizeHint().height());
    // The header stays above the chat area, and an open selector above both.
    m_header->raise();
    if (m_projectSelector)
        m_projectSelector->raise();
}
