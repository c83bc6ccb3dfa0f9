#pragma once

#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class TaskScreenState;

// The scrolling list of the task screen: every project's header, a divider
// and its tasks (or "No tasks"), or one project's tasks under its header.
// Only the entries in view (and a little around) have widgets; they are
// built as they scroll in and dropped as they scroll out, so a long list
// costs no more to show than a short one. Entries are keyed, and an entry
// whose key stays keeps its widget: a status change replaces its one row.
//
// From the keyboard the list has a current entry (a task or a project's
// header) that holds the focus: Up/Down, Home/End and the Page keys move it
// and keep it in view, and Tab walks its own controls (children marked with
// the property "listStop") before leaving the list. Only the current
// entry's controls are stops, so the list is one place in the Tab order.
class TaskListCanvas : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // What a row is built with besides its task.
    struct RowFlags
    {
        bool isSelected = false;
        bool hideStatus = false;
        bool isSelectionMode = false;
        bool isSelectedForBulkAction = false;
    };
    using RowFactory = std::function<QWidget *(const TaskItem &listed, const RowFlags &flags, QWidget *parent)>;
    using HeaderFactory = std::function<QWidget *(const Project &project, QWidget *parent)>;

    static constexpr int maxColumnWidth = 650;

    TaskListCanvas(TaskScreenState &state, RowFactory makeRow, HeaderFactory makeHeader, QWidget *parent = nullptr);

    // Recomputes the entries from the screen's state now. Otherwise a change
    // is taken on the next turn of the event loop, and a long list is walked
    // over a few turns while the entries on screen stay as they were.
    void rebuildNow();
    void scheduleRebuild();

    // The click that no row took, on the list's free space.
    void setOnBackgroundClicked(std::function<void()> handler) { m_onBackgroundClicked = std::move(handler); }
    // Return, Space or Delete on the current task's row.
    using RowKeyHandler = std::function<void(const QString &taskId, int key)>;
    void setOnRowKey(RowKeyHandler handler) { m_onRowKey = std::move(handler); }

    // The current entry's widget while it is built, else null.
    QWidget *currentEntryWidget() const;
    // The current task's id; empty when the current entry is a header or none.
    QString currentTaskId() const;

    int entryCount() const { return int(m_entries.size()); }
    int contentHeight() const { return m_contentHeight; }
    // The row of a listed task while it is built, else null.
    QWidget *rowWidget(const QString &taskId) const;
    QList<QWidget *> builtRows() const;
    QList<QWidget *> builtHeaders() const;
    // Texts of the "No tasks" lines that are built.
    int builtNoTaskLines() const;
    // Scrolls so that the task's row is in view.
    void scrollToTask(const QString &taskId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // One line of the list. A long list has one per task, so an entry is
    // small: its task as a place in m_entryIds and its status (the content
    // stays in the store), and its project as a place in m_groupProjects.
    struct Entry
    {
        enum class Kind : quint8 { header, divider, row, noTasks } kind;
        std::optional<TaskItem::TaskStatus> status; // rows: the status their widget was built with
        RowFlags flags;
        int y = 0;
        int height = 0;
        int group = 0;
        int idIndex = -1; // rows only
    };

    // A rebuild under way: the listed ids as they were when it began, walked
    // a slice at a time into one list of rows per shown project, and what
    // the rows are built with. A change to what it shows starts it again.
    struct Walk
    {
        QStringList ids;
        qsizetype next = 0;
        QList<Project> projects;
        QHash<QString, int> groupOf;
        QList<QList<Entry>> groupRows;
        RowFlags rowFlags;
        QString openId;
        QSet<QString> bulkSelected;
        bool singleProject = false;
        bool onlyMatches = false;
    };

    void postRebuildTurn();
    void continueRebuild();
    void startWalk();
    // Walks up to `count` more ids; true once all are walked.
    bool walkIds(qsizetype count);
    void finishWalk();
    void appendGroup(int group, QList<Entry> &&rows, bool singleProject, bool isDefault);
    const Project &entryProject(const Entry &entry) const { return m_groupProjects.at(entry.group); }
    const QString &entryTaskId(const Entry &entry) const { return m_entryIds.at(entry.idIndex); }
    // The store wrote one listed task: its one row changes, or leaves,
    // without a rebuild.
    void applyChangedTask(const QString &taskId);
    QString entryKey(const Entry &entry) const;
    // The entries that reach into the area around the view.
    std::pair<qsizetype, qsizetype> entriesInView() const;
    void layoutEntries();
    void placeWidgets();
    QWidget *buildWidget(const Entry &entry);
    int rowHeight(const QString &taskId) const;
    QRect entryRect(const Entry &entry) const;
    int columnLeft() const;
    int columnWidth() const;
    // "t:<task id>" or "h:<project id>" for the entries the keyboard stops
    // at, else empty.
    QString entryIdentity(const Entry &entry) const;
    // The current entry's place, found again (it may have moved), or the
    // nearest one to where it was; -1 when nothing can be current.
    qsizetype currentIndex();
    void setCurrentIndex(qsizetype index, Qt::FocusReason reason);
    void scrollEntryIntoView(const Entry &entry);
    // The current entry's widget, then its stops that can take the focus now.
    QList<QWidget *> currentStops() const;
    // Only the current entry and its stops take the focus by Tab.
    void applyStops();
    void focusStop(QWidget *stop, Qt::FocusReason reason);
    bool focusIsInList() const;

    TaskScreenState &m_state;
    RowFactory m_makeRow;
    HeaderFactory m_makeHeader;
    std::function<void()> m_onBackgroundClicked;
    RowKeyHandler m_onRowKey;
    QString m_current; // entryIdentity of the current entry
    qsizetype m_currentHint = 0; // where it was last found
    bool m_currentChosen = false; // by a key, rather than the first task by default
    QList<Entry> m_entries;
    QStringList m_entryIds; // the listed ids the entries were made from
    QList<Project> m_groupProjects; // the projects the entries show, by group
    std::optional<Walk> m_walk;
    QHash<QString, QWidget *> m_built; // by entry key
    QHash<QString, int> m_measuredHeights; // by task id, at the current width
    int m_measuredWidth = -1;
    int m_estimatedRowHeight = 56;
    int m_contentHeight = 0;
    bool m_rebuildScheduled = false;
    bool m_rebuildTurnPosted = false;
    bool m_placing = false;
};
