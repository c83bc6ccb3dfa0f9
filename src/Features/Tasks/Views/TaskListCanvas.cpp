#include "Features/Tasks/Views/TaskListCanvas.h"

#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int verticalPadding = 8;
constexpr int groupSpacing = 24;
constexpr int partSpacing = 12;
constexpr int rowSpacing = 8;
constexpr int headerHeight = 28;
constexpr int noTasksHeight = 40;
constexpr int rowInset = 24;
constexpr int headerInset = 16;
constexpr int overscan = 240;

QString statusKey(const TaskItem &task)
{
    return task.status() ? TaskItem::rawValue(*task.status()) : u"none"_s;
}

QString flagsKey(const TaskListCanvas::RowFlags &flags)
{
    return QString(QChar(u'0' + flags.isSelected)) + QChar(u'0' + flags.hideStatus)
           + QChar(u'0' + flags.isSelectionMode) + QChar(u'0' + flags.isSelectedForBulkAction);
}

} // namespace

TaskListCanvas::TaskListCanvas(TaskScreenState &state, RowFactory makeRow, HeaderFactory makeHeader, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_state(state)
    , m_makeRow(std::move(makeRow))
    , m_makeHeader(std::move(makeHeader))
{
    setObjectName(u"TaskListCanvas"_s);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(u"QAbstractScrollArea { background: transparent; }"_s);
    verticalScrollBar()->setSingleStep(24);

    connect(&m_state, &TaskScreenState::tasksChanged, this, &TaskListCanvas::scheduleRebuild);
    connect(&m_state, &TaskScreenState::filterChanged, this, &TaskListCanvas::scheduleRebuild);
    connect(&m_state, &TaskScreenState::selectionChanged, this, &TaskListCanvas::scheduleRebuild);
    connect(&m_state, &TaskScreenState::selectedTaskChanged, this, &TaskListCanvas::scheduleRebuild);
    AppState &appState = m_state.appState();
    connect(&appState, &AppState::projectsChanged, this, &TaskListCanvas::scheduleRebuild);
    connect(&appState, &AppState::selectedProjectChanged, this, &TaskListCanvas::scheduleRebuild);
    connect(&appState, &AppState::showTaskDetailChanged, this, &TaskListCanvas::scheduleRebuild);
}

void TaskListCanvas::scheduleRebuild()
{
    if (std::exchange(m_rebuildScheduled, true))
        return;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildScheduled)
            rebuildNow();
    });
}

void TaskListCanvas::rebuildNow()
{
    m_rebuildScheduled = false;
    m_entries.clear();
    const std::optional<Project> &selected = m_state.appState().selectedProject();
    if (selected) {
        appendGroup(*selected, m_state.filteredTasks(), true);
    } else {
        const QList<TaskScreenState::ProjectGroup> groups = m_state.groupedTasksByProject();
        for (const TaskScreenState::ProjectGroup &group : groups)
            appendGroup(group.first, group.second, false);
    }
    layoutEntries();
    placeWidgets();
    viewport()->update();
}

void TaskListCanvas::appendGroup(const Project &project, const QList<TaskItem> &tasks, bool singleProject)
{
    const bool panelVisible = m_state.isDetailPanelVisible();
    const std::optional<Project> first = m_state.appState().defaultProject();
    const bool isDefault = first && first->id() == project.id();

    Entry header{Entry::Kind::header, {}, 0, headerHeight, project, std::nullopt, {}};
    header.key = u"header:"_s + project.id() + u'\x1f' + project.name() + u'\x1f'
                 + QChar(u'0' + project.isShareable()) + QChar(u'0' + isDefault);
    m_entries.append(std::move(header));
    if (!singleProject)
        m_entries.append(Entry{Entry::Kind::divider, u"divider:"_s + project.id(), 0, 1, project, std::nullopt, {}});

    if (tasks.isEmpty()) {
        m_entries.append(
            Entry{Entry::Kind::noTasks, u"none:"_s + project.id(), 0, noTasksHeight, project, std::nullopt, {}});
        return;
    }
    const QString openId = m_state.selectedTask() ? m_state.selectedTask()->taskId() : QString();
    for (const TaskItem &task : tasks) {
        RowFlags flags;
        flags.isSelected = !openId.isEmpty() && openId == task.taskId();
        flags.hideStatus = panelVisible;
        flags.isSelectionMode = m_state.isSelecting();
        flags.isSelectedForBulkAction = m_state.selectedTasks().contains(task.taskId());
        Entry row{Entry::Kind::row, {}, 0, 0, std::nullopt, task, flags};
        // A new status or new flags make a new row; the same key keeps its widget.
        row.key = u"row:"_s + task.taskId() + u'-' + statusKey(task) + u'|' + flagsKey(flags);
        m_entries.append(std::move(row));
    }
}

int TaskListCanvas::rowHeight(const QString &taskId) const
{
    return m_measuredHeights.value(taskId, m_estimatedRowHeight);
}

void TaskListCanvas::layoutEntries()
{
    if (m_measuredWidth != columnWidth()) {
        m_measuredWidth = columnWidth();
        m_measuredHeights.clear();
    }
    const bool singleProject = m_state.appState().selectedProject().has_value();
    int y = singleProject ? 16 : verticalPadding;
    Entry::Kind previous = Entry::Kind::header;
    bool first = true;
    for (Entry &entry : m_entries) {
        if (!first) {
            if (entry.kind == Entry::Kind::header)
                y += groupSpacing;
            else if (entry.kind == Entry::Kind::row && previous == Entry::Kind::row)
                y += rowSpacing;
            else
                y += singleProject && previous == Entry::Kind::header ? partSpacing + verticalPadding : partSpacing;
        }
        if (entry.kind == Entry::Kind::row)
            entry.height = rowHeight(entry.task->taskId());
        entry.y = y;
        y += entry.height;
        previous = entry.kind;
        first = false;
    }
    m_contentHeight = y + verticalPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

int TaskListCanvas::columnWidth() const
{
    const int available = viewport()->width();
    return m_state.isDetailPanelVisible() ? available : std::min(maxColumnWidth, available);
}

int TaskListCanvas::columnLeft() const
{
    return m_state.isDetailPanelVisible() ? 0 : (viewport()->width() - columnWidth()) / 2;
}

QRect TaskListCanvas::entryRect(const Entry &entry) const
{
    const int top = entry.y - verticalScrollBar()->value();
    const int left = columnLeft();
    const int width = columnWidth();
    switch (entry.kind) {
    case Entry::Kind::header: return {left + headerInset, top, width - 2 * headerInset, entry.height};
    case Entry::Kind::divider:
    case Entry::Kind::row: return {left + rowInset, top, width - 2 * rowInset, entry.height};
    case Entry::Kind::noTasks: return {left + 36, top, width - 36, entry.height};
    }
    return {};
}

QWidget *TaskListCanvas::buildWidget(const Entry &entry)
{
    switch (entry.kind) {
    case Entry::Kind::header: return m_makeHeader ? m_makeHeader(*entry.project, viewport()) : nullptr;
    case Entry::Kind::row: return m_makeRow ? m_makeRow(*entry.task, entry.flags, viewport()) : nullptr;
    case Entry::Kind::noTasks: {
        auto *label = new QLabel(u"No tasks"_s, viewport());
        label->setObjectName(u"noTasksLabel"_s);
        label->setStyleSheet(u"color: rgba(128, 128, 128, 0.5); font-size: 12px; background: transparent;"_s);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }
    case Entry::Kind::divider: return nullptr;
    }
    return nullptr;
}

void TaskListCanvas::placeWidgets()
{
    if (std::exchange(m_placing, true))
        return;
    const int top = verticalScrollBar()->value() - overscan;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + overscan;
    // The first entry that reaches into view.
    const auto begin = std::lower_bound(m_entries.begin(), m_entries.end(), top,
                                        [](const Entry &entry, int y) { return entry.y + entry.height < y; });
    QHash<QString, QWidget *> kept;
    bool heightsChanged = false;
    for (auto it = begin; it != m_entries.end() && it->y <= bottom; ++it) {
        if (it->kind == Entry::Kind::divider)
            continue;
        QWidget *widget = m_built.take(it->key);
        if (!widget) {
            widget = buildWidget(*it);
            if (!widget)
                continue;
            if (it->kind == Entry::Kind::row) {
                const int width = entryRect(*it).width();
                const int measured = widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                                  : widget->sizeHint().height();
                if (measured > 0 && measured != it->height) {
                    m_measuredHeights.insert(it->task->taskId(), measured);
                    if (m_measuredHeights.size() == 1)
                        m_estimatedRowHeight = measured;
                    heightsChanged = true;
                }
            }
            widget->show();
        }
        kept.insert(it->key, widget);
    }
    // Whatever left the view or the list goes.
    qDeleteAll(m_built);
    m_built = std::move(kept);
    if (heightsChanged) {
        const int before = verticalScrollBar()->value();
        layoutEntries();
        verticalScrollBar()->setValue(before);
    }
    for (const Entry &entry : std::as_const(m_entries)) {
        if (QWidget *widget = m_built.value(entry.key))
            widget->setGeometry(entryRect(entry));
    }
    m_placing = false;
    if (heightsChanged)
        placeWidgets(); // estimates were off: fill what is now in view
}

QWidget *TaskListCanvas::rowWidget(const QString &taskId) const
{
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        if (it.key().startsWith(u"row:"_s + taskId + u'-'))
            return it.value();
    }
    return nullptr;
}

QList<QWidget *> TaskListCanvas::builtRows() const
{
    QList<QPair<int, QWidget *>> rows;
    for (const Entry &entry : m_entries) {
        if (entry.kind == Entry::Kind::row && m_built.contains(entry.key))
            rows.append({entry.y, m_built.value(entry.key)});
    }
    QList<QWidget *> ordered;
    for (const auto &row : rows)
        ordered.append(row.second);
    return ordered;
}

QList<QWidget *> TaskListCanvas::builtHeaders() const
{
    QList<QWidget *> headers;
    for (const Entry &entry : m_entries) {
        if (entry.kind == Entry::Kind::header && m_built.contains(entry.key))
            headers.append(m_built.value(entry.key));
    }
    return headers;
}

int TaskListCanvas::builtNoTaskLines() const
{
    int count = 0;
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
        count += it.key().startsWith(u"none:"_s) ? 1 : 0;
    return count;
}

void TaskListCanvas::scrollToTask(const QString &taskId)
{
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.kind == Entry::Kind::row && entry.task->taskId() == taskId) {
            verticalScrollBar()->setValue(std::max(0, entry.y - viewport()->height() / 3));
            return;
        }
    }
}

void TaskListCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QColor line(255, 255, 255, int(0.08 * 255));
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.kind != Entry::Kind::divider || entry.y < top - 1 || entry.y > bottom)
            continue;
        const QRect rect = entryRect(entry);
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), line);
    }
}

void TaskListCanvas::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutEntries();
    placeWidgets();
}

void TaskListCanvas::scrollContentsBy(int, int)
{
    placeWidgets();
    viewport()->update();
}

bool TaskListCanvas::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_onBackgroundClicked)
        m_onBackgroundClicked();
    return QAbstractScrollArea::viewportEvent(event);
}
