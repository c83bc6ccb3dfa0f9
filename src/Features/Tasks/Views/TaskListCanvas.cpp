/*
 * Shows the task list as a virtual scroll area. The list is a flat run of entries: a header per
 * project group, a divider under it when several groups show, and then the task rows or a "No
 * tasks" line. Each entry carries a y offset and a height, and real widgets exist only for entries
 * near the viewport. A rebuild walks the listed task ids in slices over several event-loop turns
 * (startWalk, walkIds, finishWalk) and sorts each task into its project's group. A change to a
 * single task is patched in place by applyChangedTask where it can be. placeWidgets keeps widgets
 * keyed by entryKey, so an unchanged entry keeps its widget; it also measures rows lazily and lays
 * out again when the estimates were off. The keyboard has one current entry, tracked by an
 * identity string plus an index hint, and only that entry and its marked controls take Tab.
 */
#include "Features/Tasks/Views/TaskListCanvas.h"

#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Pixel sizes used by layoutEntries and entryRect. overscan gives widgets to entries up to 240 px
// above and below the viewport, so short scrolls show rows that are already built.
constexpr int verticalPadding = 8;
constexpr int groupSpacing = 24;
constexpr int partSpacing = 12;
constexpr int rowSpacing = 8;
constexpr int headerHeight = 28;
constexpr int noTasksHeight = 40;
constexpr int rowInset = 24;
constexpr int headerInset = 16;
constexpr int overscan = 240;
// Listed ids looked up in one turn of the event loop while rebuilding.
constexpr qsizetype walkSlice = 10'000;
// Marks the children of an entry that Tab reaches after the entry itself.
constexpr const char *listStopProperty = "listStop";

// A task with no status gets the key "none".
QString statusKey(const std::optional<TaskItem::TaskStatus> &status)
{
    return status ? TaskItem::rawValue(*status) : u"none"_s;
}

// Four '0'/'1' digits in a fixed order: selected, hideStatus, selection mode, bulk-selected. A
// selected row that is also bulk-selected gives "1001".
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
    setAccessibleName(tr("Tasks"));
    setFrameShape(QFrame::NoFrame);
    // Both bars are hidden, but the vertical bar's value still holds the scroll position that
    // layout, painting and placement all read.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(u"QAbstractScrollArea { background: transparent; }"_s);
    verticalScrollBar()->setSingleStep(24);

    // A single task change is patched by applyChangedTask; every other change to tasks, filters,
    // selection, projects or the detail panel rebuilds the whole list.
    connect(&m_state, &TaskScreenState::taskChanged, this, &TaskListCanvas::applyChangedTask);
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
    // Whatever a walk under way has gathered may be out of date now.
    m_walk.reset();
    // Any number of calls before the posted turn runs collapse into one rebuild.
    m_rebuildScheduled = true;
    postRebuildTurn();
}

void TaskListCanvas::postRebuildTurn()
{
    // std::exchange returns the old value, so at most one turn is ever posted at a time.
    if (std::exchange(m_rebuildTurnPosted, true))
        return;
    // A zero timer runs on the next loop turn. Because it is bound to this, it is dropped if the
    // canvas is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_rebuildTurnPosted = false;
        continueRebuild();
    });
}

void TaskListCanvas::continueRebuild()
{
    // rebuildNow may already have finished the work, which clears the flag, so a stale turn
    // returns here.
    if (!m_rebuildScheduled)
        return; // rebuilt meanwhile
    if (!m_walk)
        startWalk();
    // Walks 10,000 ids per turn, so 25,000 ids take three turns, and the third one finishes the
    // walk.
    if (walkIds(walkSlice))
        finishWalk();
    else
        postRebuildTurn();
}

// Does the same work in one call. A turn still pending afterwards finds m_rebuildScheduled cleared
// by finishWalk and does nothing.
void TaskListCanvas::rebuildNow()
{
    startWalk();
    walkIds(m_walk->ids.size());
    finishWalk();
}

void TaskListCanvas::startWalk()
{
    // emplace replaces any earlier walk, so everything it gathered is discarded.
    Walk &walk = m_walk.emplace();
    const AppState &appState = m_state.appState();
    const std::optional<Project> &selected = appState.selectedProject();
    // A selected project makes the only group. Otherwise every project becomes a group, in the
    // store's order.
    if (selected)
        walk.projects.append(*selected);
    else
        walk.projects = appState.projects();
    walk.singleProject = selected.has_value();
    // While searching, only projects with matches show (one chosen project
    // always does, saying it has none).
    walk.onlyMatches = m_state.isFilteringBySearch() && !selected;
    // Maps a project id to its group index. Tasks whose project is not in this map are skipped in
    // walkIds.
    walk.groupOf.reserve(walk.projects.size());
    for (int i = 0; i < walk.projects.size(); ++i)
        walk.groupOf.insert(walk.projects.at(i).id(), i);
    walk.groupRows.resize(walk.projects.size());
    walk.ids = m_state.taskIds();
    // Flags shared by every row of this walk. isSelected and isSelectedForBulkAction are filled in
    // per row in walkIds.
    walk.rowFlags.hideStatus = m_state.isDetailPanelVisible();
    walk.rowFlags.isSelectionMode = m_state.isSelecting();
    walk.openId = m_state.selectedTaskId().value_or(QString());
    walk.bulkSelected = m_state.selectedTasks();
}

bool TaskListCanvas::walkIds(qsizetype count)
{
    // Nothing writes the store during a slice, and a slice keeps no
    // reference into it. A change to a listed task or to the list between
    // slices starts the walk again; what a load writes meanwhile is seen by
    // the walk that the load's new list starts.
    Walk &walk = *m_walk;
    // The map is fetched again on each slice, so a slice always reads the store as it is now.
    const QHash<QString, TaskItem> &stored = m_state.appState().tasks();
    // Clamped to the list, so a count larger than what remains simply ends the walk.
    const qsizetype end = std::min(walk.ids.size(), walk.next + count);
    for (; walk.next < end; ++walk.next) {
        const QString &taskId = walk.ids.at(walk.next);
        const auto found = stored.constFind(taskId);
        // A task is skipped when its id is not in the store, it has no project, or the current
        // filters reject it.
        if (found == stored.constEnd() || !found->projectId() || !m_state.passesFilters(*found))
            continue;
        const auto group = walk.groupOf.constFind(*found->projectId());
        if (group == walk.groupOf.constEnd())
            continue;
        RowFlags flags = walk.rowFlags;
        flags.isSelected = !walk.openId.isEmpty() && walk.openId == taskId;
        flags.isSelectedForBulkAction = !walk.bulkSelected.isEmpty() && walk.bulkSelected.contains(taskId);
        // Stores the task's position in the listed ids, not the id itself; those ids become
        // m_entryIds. y and height stay 0 until layoutEntries fills them in.
        walk.groupRows[*group].append(Entry{Entry::Kind::row, found->status(), flags, 0, 0, *group, int(walk.next)});
    }
    // True once every id has been looked at, which tells the caller to finish.
    return walk.next == walk.ids.size();
}

void TaskListCanvas::finishWalk()
{
    // The walk is moved out and reset first, so m_walk is empty while layout and focus run here.
    Walk walk = std::move(*m_walk);
    m_walk.reset();
    m_rebuildScheduled = false;
    m_groupProjects = std::move(walk.projects);
    m_entryIds = std::move(walk.ids);
    qsizetype rows = 0;
    for (const QList<Entry> &groupRows : std::as_const(walk.groupRows))
        rows += groupRows.size();
    m_entries.clear();
    // Reserves the rows plus at most three extra entries per group: header, divider and "No
    // tasks".
    m_entries.reserve(rows + 3 * m_groupProjects.size());
    const std::optional<Project> first = m_state.appState().defaultProject();
    for (int i = 0; i < m_groupProjects.size(); ++i) {
        // While searching across all projects, groups with no matching task are dropped entirely.
        if (walk.onlyMatches && walk.groupRows.at(i).isEmpty())
            continue;
        const bool isDefault = first && first->id() == m_groupProjects.at(i).id();
        appendGroup(i, std::move(walk.groupRows[i]), walk.singleProject, isDefault);
    }
    layoutEntries();
    placeWidgets();
    viewport()->update();
    // Until a key chose one, the current entry is the first task, which a
    // list that has just come may only now hold.
    if (!m_currentChosen && focusIsInList()) {
        const QString before = m_current;
        // currentIndex picks the first task of the new list. The focus moves only if that differs
        // from the entry that was current before.
        if (currentIndex() >= 0 && m_current != before) {
            applyStops();
            if (QWidget *widget = currentEntryWidget())
                focusStop(widget, Qt::OtherFocusReason);
        }
    }
}

void TaskListCanvas::appendGroup(int group, QList<Entry> &&rows, bool singleProject, bool isDefault)
{
    RowFlags headerFlags;
    // The header's isSelected flag is reused to mark the default project.
    headerFlags.isSelected = isDefault; // the default project's header offers no "Delete"
    m_entries.append(Entry{Entry::Kind::header, std::nullopt, headerFlags, 0, headerHeight, group});
    // The divider is added only when several groups show.
    if (!singleProject)
        m_entries.append(Entry{Entry::Kind::divider, std::nullopt, {}, 0, 1, group});
    // An empty group shows a single "No tasks" line instead of rows.
    if (rows.isEmpty())
        m_entries.append(Entry{Entry::Kind::noTasks, std::nullopt, {}, 0, noTasksHeight, group});
    else
        m_entries.append(std::move(rows));
}

QString TaskListCanvas::entryKey(const Entry &entry) const
{
    switch (entry.kind) {
    case Entry::Kind::header: {
        const Project &project = entryProject(entry);
        // The fields are joined with the \x1f separator. A rename, a change to isShareable or a
        // change to the default flag makes a new key, and so a new header widget.
        return u"header:"_s + project.id() + u'\x1f' + project.name() + u'\x1f' + QChar(u'0' + project.isShareable())
               + QChar(u'0' + entry.flags.isSelected);
    }
    case Entry::Kind::divider: return u"divider:"_s + entryProject(entry).id();
    // "?" is added while searching, so the label is rebuilt with the search wording when a search
    // starts or ends.
    case Entry::Kind::noTasks: return u"none:"_s + entryProject(entry).id() + (m_state.isFilteringBySearch() ? u"?"_s : QString());
    case Entry::Kind::row:
        // A new status or new flags make a new row; the same key keeps its widget.
        return u"row:"_s + entryTaskId(entry) + u'-' + statusKey(entry.status) + u'|' + flagsKey(entry.flags);
    }
    return {};
}

void TaskListCanvas::applyChangedTask(const QString &taskId)
{
    // The walk may already have passed this task, so the whole walk starts over.
    if (m_walk) {
        scheduleRebuild(); // the walk may have passed it already
        return;
    }
    // A pending rebuild will read the store anyway, and an empty list has nothing to patch.
    if (m_rebuildScheduled || m_entries.isEmpty())
        return;
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (entry.kind == Entry::Kind::row && entryTaskId(entry) == taskId) {
            index = i;
            break;
        }
    }
    const std::optional<TaskItem> stored = m_state.task(taskId);
    // The task is not shown yet, has left the store, or now belongs to another group; each of
    // these changes the groups, so the list is rebuilt.
    if (index < 0 || !stored || std::optional<QString>(entryProject(m_entries.at(index)).id()) != stored->projectId()) {
        // It joins the list, or moves groups.
        scheduleRebuild();
        return;
    }
    const TaskItem &current = *stored;
    Entry &entry = m_entries[index];
    if (m_state.passesFilters(current)) {
        // A new status changes the entry's key, so placeWidgets builds a fresh widget. Dropping
        // the measured height makes that widget be measured again.
        entry.status = current.status();
        m_measuredHeights.remove(taskId); // its text may have changed
    } else {
        // The row leaves; its group keeps at least one row, else a rebuild shows "No tasks".
        const bool rowBefore = index > 0 && m_entries.at(index - 1).kind == Entry::Kind::row;
        const bool rowAfter = index + 1 < m_entries.size() && m_entries.at(index + 1).kind == Entry::Kind::row;
        if (!rowBefore && !rowAfter) {
            scheduleRebuild();
            return;
        }
        // Removes the row plus one row gap. For a 56 px row, every later entry moves up 64 px.
        // This holds whether the row was first or last in its group, because the gap next to it
        // was always rowSpacing.
        const int removed = entry.height + rowSpacing;
        m_entries.removeAt(index);
        for (qsizetype i = index; i < m_entries.size(); ++i)
            m_entries[i].y -= removed;
        m_contentHeight -= removed;
        // Only the range changes here. QScrollBar clamps its value into the new range.
        verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    }
    placeWidgets();
    viewport()->update();
}

std::pair<qsizetype, qsizetype> TaskListCanvas::entriesInView() const
{
    // The window extends overscan pixels past both edges of the viewport, so a scroll value of
    // 1000 starts it at 760.
    const int top = verticalScrollBar()->value() - overscan;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + overscan;
    // lower_bound needs entries in y order, which layoutEntries keeps. It finds the first entry
    // whose bottom reaches the top of the window.
    const auto begin = std::lower_bound(m_entries.cbegin(), m_entries.cend(), top,
                                        [](const Entry &entry, int y) { return entry.y + entry.height < y; });
    auto end = begin;
    // Walks forward from there until an entry starts below the bottom of the window.
    while (end != m_entries.cend() && end->y <= bottom)
        ++end;
    return {begin - m_entries.cbegin(), end - m_entries.cbegin()};
}

int TaskListCanvas::rowHeight(const QString &taskId) const
{
    // Rows not measured yet use the estimate, which is the first height that was ever measured.
    return m_measuredHeights.value(taskId, m_estimatedRowHeight);
}

void TaskListCanvas::layoutEntries()
{
    // Row heights depend on the width, so a new column width forgets them all.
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
            // A header is preceded by the group gap (24), and a row after a row by the row gap
            // (8). Anything else gets partSpacing (12), or 20 after a header when only one project
            // shows. With several projects, a header at 8 and 28 px high puts the divider at 48
            // and the first row at 61.
            if (entry.kind == Entry::Kind::header)
                y += groupSpacing;
            else if (entry.kind == Entry::Kind::row && previous == Entry::Kind::row)
                y += rowSpacing;
            else
                y += singleProject && previous == Entry::Kind::header ? partSpacing + verticalPadding : partSpacing;
        }
        if (entry.kind == Entry::Kind::row)
            entry.height = rowHeight(entryTaskId(entry));
        entry.y = y;
        y += entry.height;
        previous = entry.kind;
        first = false;
    }
    // Bottom padding is added, and the scroll range is the content height minus the viewport
    // height, never below 0.
    m_contentHeight = y + verticalPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

int TaskListCanvas::columnWidth() const
{
    const int available = viewport()->width();
    // With the detail panel open the column fills the viewport. Otherwise it is capped at
    // maxColumnWidth and centred by columnLeft.
    return m_state.isDetailPanelVisible() ? available : std::min(maxColumnWidth, available);
}

int TaskListCanvas::columnLeft() const
{
    // A 1000 px viewport with a 700 px column gives a left edge at 150.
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
    // The "No tasks" line is indented 36 px and runs to the column's right edge.
    case Entry::Kind::noTasks: return {left + 36, top, width - 36, entry.height};
    }
    return {};
}

QWidget *TaskListCanvas::buildWidget(const Entry &entry)
{
    switch (entry.kind) {
    // An empty factory gives nullptr, and placeWidgets then skips that entry.
    case Entry::Kind::header: return m_makeHeader ? m_makeHeader(entryProject(entry), viewport()) : nullptr;
    case Entry::Kind::row: {
        const QHash<QString, TaskItem> &stored = m_state.appState().tasks();
        const auto task = stored.constFind(entryTaskId(entry));
        return m_makeRow && task != stored.constEnd() ? m_makeRow(*task, entry.flags, viewport()) : nullptr;
    }
    case Entry::Kind::noTasks: {
        auto *label = new QLabel(m_state.isFilteringBySearch() ? u"No tasks match the search"_s : u"No tasks"_s,
                                 viewport());
        label->setObjectName(u"noTasksLabel"_s);
        label->setStyleSheet(u"color: rgba(128, 128, 128, 0.5); font-size: 12px; background: transparent;"_s);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }
    // Dividers have no widget: paintEvent draws them.
    case Entry::Kind::divider: return nullptr;
    }
    return nullptr;
}

void TaskListCanvas::placeWidgets()
{
    // Guards against re-entry. Moving the focus and laying out again can call back into placement,
    // and focusInEvent checks m_placing.
    if (std::exchange(m_placing, true))
        return;
    const auto [begin, end] = entriesInView();
    QHash<QString, QWidget *> kept;
    bool heightsChanged = false;
    for (qsizetype i = begin; i < end; ++i) {
        const Entry &entry = m_entries.at(i);
        if (entry.kind == Entry::Kind::divider)
            continue;
        const QString key = entryKey(entry);
        // take() removes the widget, so whatever is still in m_built after the loop has left the
        // view or changed its key.
        QWidget *widget = m_built.take(key);
        const bool isNew = !widget;
        if (isNew) {
            widget = buildWidget(entry);
            if (!widget)
                continue;
        }
        // A row is measured at the width it gets: once built, and again after
        // the column's width changed (the detail panel opening or closing),
        // which forgets every height measured before.
        if (entry.kind == Entry::Kind::row && !m_measuredHeights.contains(entryTaskId(entry))) {
            // The style sheets' fonts count: measure the polished row.
            widget->ensurePolished();
            const int width = entryRect(entry).width();
            const int measured = widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                              : widget->sizeHint().height();
            if (measured > 0) {
                m_measuredHeights.insert(entryTaskId(entry), measured);
                // The first row ever measured sets the estimate used for every row not yet
                // measured.
                if (m_measuredHeights.size() == 1)
                    m_estimatedRowHeight = measured;
                // Records whether the height used by the layout was wrong, which means the whole
                // layout must be redone.
                heightsChanged = heightsChanged || measured != entry.height;
            }
        }
        if (isNew)
            widget->show();
        kept.insert(key, widget);
    }
    // Whatever left the view or the list goes. When it held the focus (a
    // row rebuilt with its new status), the list keeps it meanwhile and
    // gives it back to the current entry, on the same control.
    QString focusedStop;
    bool focusLeaves = false;
    // If the focus sits in a widget about to be deleted, it is first parked on the canvas. The
    // object name of the focused control is kept so that the same control gets the focus back.
    // focusInEvent leaves the parked focus alone because m_placing is still true.
    if (QWidget *focused = QApplication::focusWidget()) {
        for (QWidget *leaving : std::as_const(m_built)) {
            if (leaving == focused || leaving->isAncestorOf(focused)) {
                focusLeaves = true;
                focusedStop = leaving == focused ? QString() : focused->objectName();
                setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    qDeleteAll(m_built);
    m_built = std::move(kept);
    // Laying out again changes later offsets, so the scroll value is saved and restored to keep
    // the view where it was.
    if (heightsChanged) {
        const int before = verticalScrollBar()->value();
        layoutEntries();
        verticalScrollBar()->setValue(before);
    }
    // Asks for the view's entries again, because the relayout may have changed which entries are
    // in view.
    const auto [first, last] = entriesInView();
    for (qsizetype i = first; i < last; ++i) {
        if (QWidget *widget = m_built.value(entryKey(m_entries.at(i))))
            widget->setGeometry(entryRect(m_entries.at(i)));
    }
    m_placing = false;
    // Runs only after m_placing is cleared. Entries that moved into view after the relayout get
    // their widgets here.
    if (heightsChanged)
        placeWidgets(); // estimates were off: fill what is now in view
    applyStops();
    if (focusLeaves && hasFocus()) {
        const QList<QWidget *> stops = currentStops();
        // Falls back to the entry's first stop when no stop matches the saved object name.
        QWidget *target = stops.value(0);
        for (QWidget *stop : stops) {
            if (!focusedStop.isEmpty() && stop->objectName() == focusedStop)
                target = stop;
        }
        if (target)
            focusStop(target, Qt::OtherFocusReason);
    }
}

QWidget *TaskListCanvas::rowWidget(const QString &taskId) const
{
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        // The trailing '-' keeps "row:4-" from matching the keys of task "42".
        if (it.key().startsWith(u"row:"_s + taskId + u'-'))
            return it.value();
    }
    return nullptr;
}

QList<QWidget *> TaskListCanvas::builtRows() const
{
    QList<QWidget *> rows;
    for (const Entry &entry : m_entries) {
        if (entry.kind != Entry::Kind::row)
            continue;
        // Only entries that currently have a widget are returned, in list order.
        if (QWidget *widget = m_built.value(entryKey(entry)))
            rows.append(widget);
    }
    return rows;
}

QList<QWidget *> TaskListCanvas::builtHeaders() const
{
    QList<QWidget *> headers;
    for (const Entry &entry : m_entries) {
        if (entry.kind != Entry::Kind::header)
            continue;
        if (QWidget *widget = m_built.value(entryKey(entry)))
            headers.append(widget);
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
        if (entry.kind == Entry::Kind::row && entryTaskId(entry) == taskId) {
            // Puts the row about a third of the way down the viewport: y 2000 in a 600 px viewport
            // scrolls to 1800.
            verticalScrollBar()->setValue(std::max(0, entry.y - viewport()->height() / 3));
            return;
        }
    }
}

void TaskListCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // White at 8% opacity.
    const QColor line(255, 255, 255, int(0.08 * 255));
    const auto [begin, end] = entriesInView();
    for (qsizetype i = begin; i < end; ++i) {
        const Entry &entry = m_entries.at(i);
        if (entry.kind != Entry::Kind::divider)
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

// The base class's scrolling of the viewport is not used. Every widget is placed again from the
// new scroll value.
void TaskListCanvas::scrollContentsBy(int, int)
{
    placeWidgets();
    viewport()->update();
}

bool TaskListCanvas::viewportEvent(QEvent *event)
{
    // The callback runs for any press on the viewport, and the event still goes on to the default
    // handling.
    if (event->type() == QEvent::MouseButtonPress && m_onBackgroundClicked)
        m_onBackgroundClicked();
    return QAbstractScrollArea::viewportEvent(event);
}

// The identity ignores status and flags, so the current entry survives its row being rebuilt under
// a new key. Dividers and "No tasks" lines have no identity and can never be current.
QString TaskListCanvas::entryIdentity(const Entry &entry) const
{
    switch (entry.kind) {
    case Entry::Kind::row: return u"t:"_s + entryTaskId(entry);
    case Entry::Kind::header: return u"h:"_s + entryProject(entry).id();
    case Entry::Kind::divider:
    case Entry::Kind::noTasks: return {};
    }
    return {};
}

qsizetype TaskListCanvas::currentIndex()
{
    if (m_entries.isEmpty())
        return -1;
    // The search starts at the hint and widens on both sides: with a hint of 5 it checks 5, 5, 6,
    // 4, 7, 3 and so on.
    if (!m_current.isEmpty() && m_currentChosen) {
        // Near where it was first: a key press must not walk a long list.
        const qsizetype hint = std::clamp<qsizetype>(m_currentHint, 0, m_entries.size() - 1);
        for (qsizetype distance = 0; distance < m_entries.size(); ++distance) {
            const qsizetype after = hint + distance;
            const qsizetype before = hint - distance;
            if (after < m_entries.size() && entryIdentity(m_entries.at(after)) == m_current)
                return m_currentHint = after;
            if (before >= 0 && entryIdentity(m_entries.at(before)) == m_current)
                return m_currentHint = before;
            if (after >= m_entries.size() && before < 0)
                break;
        }
    }
    // None chosen yet: the first task (else header). One that left the list:
    // the nearest task from where it was.
    const qsizetype from = m_currentChosen ? std::clamp<qsizetype>(m_currentHint, 0, m_entries.size() - 1) : 0;
    for (const Entry::Kind wanted : {Entry::Kind::row, Entry::Kind::header}) {
        for (qsizetype i = from; i < m_entries.size(); ++i) {
            if (m_entries.at(i).kind == wanted) {
                m_current = entryIdentity(m_entries.at(i));
                return m_currentHint = i;
            }
        }
        for (qsizetype i = from - 1; i >= 0; --i) {
            if (m_entries.at(i).kind == wanted) {
                m_current = entryIdentity(m_entries.at(i));
                return m_currentHint = i;
            }
        }
    }
    // The list has no row and no header, so nothing can be current.
    m_current.clear();
    return -1;
}

void TaskListCanvas::setCurrentIndex(qsizetype index, Qt::FocusReason reason)
{
    if (index < 0 || index >= m_entries.size())
        return;
    m_current = entryIdentity(m_entries.at(index));
    m_currentHint = index;
    // Marked as chosen, so later rebuilds keep this entry instead of jumping back to the first
    // task.
    m_currentChosen = true;
    scrollEntryIntoView(m_entries.at(index));
    placeWidgets();
    if (QWidget *widget = currentEntryWidget())
        focusStop(widget, reason);
}

void TaskListCanvas::scrollEntryIntoView(const Entry &entry)
{
    QScrollBar *bar = verticalScrollBar();
    // An 8 px margin is kept around the entry. The view scrolls only when the entry is not fully
    // visible.
    const int top = entry.y - verticalPadding;
    const int bottom = entry.y + entry.height + verticalPadding;
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
}

QWidget *TaskListCanvas::currentEntryWidget() const
{
    if (m_current.isEmpty())
        return nullptr;
    const auto [begin, end] = entriesInView();
    // Only entries within the view window can have a widget, so only those are searched.
    for (qsizetype i = begin; i < end; ++i) {
        const Entry &entry = m_entries.at(i);
        if (entryIdentity(entry) == m_current)
            return m_built.value(entryKey(entry));
    }
    return nullptr;
}

QString TaskListCanvas::currentTaskId() const
{
    // Headers give an empty id.
    return m_current.startsWith(u"t:"_s) ? m_current.mid(2) : QString();
}

QList<QWidget *> TaskListCanvas::currentStops() const
{
    QList<QWidget *> stops;
    QWidget *widget = currentEntryWidget();
    if (!widget)
        return stops;
    stops.append(widget);
    // In the focus chain's order, which follows how the entry was built.
    for (QWidget *next = widget->nextInFocusChain(); next != widget && widget->isAncestorOf(next);
         next = next->nextInFocusChain()) {
        // Only controls marked as list stops count, and only while they are visible within the
        // entry and enabled.
        if (next->property(listStopProperty).toBool() && next->isVisibleTo(widget) && next->isEnabled())
            stops.append(next);
    }
    return stops;
}

void TaskListCanvas::applyStops()
{
    QWidget *current = currentEntryWidget();
    const QWidget *focused = QApplication::focusWidget();
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        QWidget *widget = it.value();
        // "No tasks" labels keep their focus policy. Only the current entry's widget takes Tab; a
        // marked control keeps Tab only while it holds the focus.
        if (!it.key().startsWith(u"none:"_s))
            widget->setFocusPolicy(widget == current ? Qt::TabFocus : Qt::NoFocus);
        const QList<QWidget *> children = widget->findChildren<QWidget *>();
        for (QWidget *child : children) {
            if (child->property(listStopProperty).toBool())
                child->setFocusPolicy(child == focused ? Qt::TabFocus : Qt::NoFocus);
        }
    }
}

void TaskListCanvas::focusStop(QWidget *stop, Qt::FocusReason reason)
{
    // Only the stop that has the focus is one for Tab: an entry with
    // focusable controls inside would count as a panel and show no ring.
    const QList<QWidget *> stops = currentStops();
    // Index 0 is the entry widget itself. Only the other stops are switched here.
    for (qsizetype i = 1; i < stops.size(); ++i)
        stops.at(i)->setFocusPolicy(stops.at(i) == stop ? Qt::TabFocus : Qt::NoFocus);
    stop->setFocusPolicy(Qt::TabFocus);
    stop->setFocus(reason);
}

bool TaskListCanvas::focusIsInList() const
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

void TaskListCanvas::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The list keeps the focus only while an entry is rebuilt; otherwise
    // it goes on to the current entry (its last control when coming back).
    if (m_placing)
        return;
    const qsizetype index = currentIndex();
    if (index < 0)
        return;
    scrollEntryIntoView(m_entries.at(index));
    placeWidgets();
    applyStops();
    const QList<QWidget *> stops = currentStops();
    if (stops.isEmpty())
        return;
    // Shift+Tab coming in lands on the entry's last stop, and Tab on its first.
    const bool backwards = event->reason() == Qt::BacktabFocusReason;
    focusStop(backwards ? stops.last() : stops.first(), event->reason());
    // A control that shows only while the entry has the focus (a row's
    // chat button) is its last one now.
    if (backwards && currentStops().last() != stops.last())
        focusStop(currentStops().last(), event->reason());
}

bool TaskListCanvas::focusNextPrevChild(bool next)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focusIsInList())
        return QAbstractScrollArea::focusNextPrevChild(next);
    const QList<QWidget *> stops = currentStops();
    // -1 when the canvas itself or an unmarked control holds the focus, so the focus leaves the
    // list.
    const qsizetype place = stops.indexOf(focused);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (place >= 0) {
        const qsizetype to = place + (next ? 1 : -1);
        if (to >= 0 && to < stops.size()) {
            focusStop(stops.at(to), reason);
            return true;
        }
    }
    // Out of the list, to the window's next (or previous) stop outside it.
    for (QWidget *widget = next ? nextInFocusChain() : previousInFocusChain(); widget != this;
         widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain()) {
        if (isAncestorOf(widget) || widget->window() != window())
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()
            && !widget->focusProxy()) {
            widget->setFocus(reason);
            return true;
        }
    }
    return false;
}

void TaskListCanvas::keyPressEvent(QKeyEvent *event)
{
    const qsizetype index = currentIndex();
    // Any modifier other than keypad, or no current entry, leaves the key to the scroll area.
    if (index < 0 || (event->modifiers() & ~Qt::KeypadModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Only rows and headers can be current. Dividers and "No tasks" lines are stepped over.
    const auto stopsAt = [this](qsizetype i) {
        const Entry::Kind kind = m_entries.at(i).kind;
        return kind == Entry::Kind::row || kind == Entry::Kind::header;
    };
    // Returns the next stop in the given direction, or `from` when there is none. Home starts from
    // -1 and End from size(), which gives the first and the last stop.
    const auto step = [&](qsizetype from, int direction) {
        for (qsizetype i = from + direction; i >= 0 && i < m_entries.size(); i += direction) {
            if (stopsAt(i))
                return i;
        }
        return from;
    };
    // Moves stop by stop toward a point one viewport away. From y 400 in a 600 px viewport,
    // PageDown picks the first stop at y 1000 or lower down, or the last stop if none reaches that
    // far.
    const auto page = [&](int direction) {
        const int target = m_entries.at(index).y + direction * viewport()->height();
        qsizetype to = index;
        for (qsizetype i = step(index, direction); i != to; i = step(i, direction)) {
            to = i;
            const int y = m_entries.at(i).y;
            if (direction > 0 ? y >= target : y <= target)
                break;
        }
        return to;
    };
    const Qt::FocusReason reason = Qt::OtherFocusReason;
    switch (event->key()) {
    case Qt::Key_Up: setCurrentIndex(step(index, -1), reason); break;
    case Qt::Key_Down: setCurrentIndex(step(index, 1), reason); break;
    case Qt::Key_Home: setCurrentIndex(step(-1, 1), reason); break;
    case Qt::Key_End: setCurrentIndex(step(m_entries.size(), -1), reason); break;
    case Qt::Key_PageUp: setCurrentIndex(page(-1), reason); break;
    case Qt::Key_PageDown: setCurrentIndex(page(1), reason); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Delete: {
        // On the row itself: its buttons answer their own keys.
        QWidget *focused = QApplication::focusWidget();
        const QString taskId = currentTaskId();
        // Return, Space and Delete are handled only on a current task while the canvas or the row
        // itself has the focus. A focused button inside the row gets the key through the default
        // path instead.
        if (taskId.isEmpty() || (focused != this && focused != currentEntryWidget()) || !m_onRowKey) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        // Enter is reported as Return, so the callback sees a single key for both.
        m_onRowKey(taskId, event->key() == Qt::Key_Enter ? int(Qt::Key_Return) : event->key());
        break;
    }
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}
