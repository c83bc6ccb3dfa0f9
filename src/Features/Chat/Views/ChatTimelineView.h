#pragma once

#include "Features/Chat/GroupedEventItem.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class AppState;
class QVBoxLayout;

// The conversation as a column of entries: day separators, message bubbles,
// groups of agent steps and tool results, in the order the timeline gives.
// Each change is laid out once per turn of the event loop, and entries that
// stay keep their widgets, so a live message adds one bubble and leaves the
// rest alone.
//
// Building a bubble costs milliseconds, so widgets are made lazily and from
// the end: the timeline plans its latest pages of entries, but builds widgets
// only for the newest of them, and more above those when asked
// (buildEarlier), a slice per turn of the event loop so no turn runs long.
// The built entries are always the newest planned ones, in one run.
class ChatTimelineView : public QWidget
{
    Q_OBJECT

public:
    // How many timeline items one page plans; the first page covers the
    // latest items, each request past the planned ones adds one more.
    static constexpr qsizetype pageSize = 150;
    // How many of the newest entries are built before anyone asks for more.
    static constexpr qsizetype initialBuildCount = 12;
    // How many more entries one request for earlier ones asks for.
    static constexpr qsizetype earlierBuildCount = 12;
    // Entries sit in blocks of up to this many, so a change lays out one
    // block and the column of blocks, not every entry of a long chat.
    static constexpr int blockSize = 48;
    // The time one turn of the event loop may spend making widgets; at
    // least one is made per turn.
    static constexpr std::chrono::milliseconds sliceBudget{12};

    explicit ChatTimelineView(AppState &store, QWidget *parent = nullptr);

    // The field being edited, handed to every message bubble.
    void setEditingFieldId(const std::optional<QString> &fieldId);

    // Lays the timeline out again before the next turn of the event loop.
    void scheduleRefresh();
    // Lays it out now (also what a scheduled refresh runs). New entries at
    // the end are built at once; anything else wanted waits for slices.
    void refreshNow();

    // Whether timeline items before the planned pages exist.
    bool hasEarlierEntries() const noexcept { return m_hiddenEntryCount > 0; }
    // Plans one more page of earlier items (their widgets come with buildEarlier).
    void showEarlierEntries();

    // Whether anything lies above the built entries: planned entries
    // without widgets, or earlier items.
    bool canBuildEarlier() const noexcept { return m_entries.size() < m_planned.size() || hasEarlierEntries(); }
    // Asks for a few more entries above the built ones, planning another
    // page when the planned ones are all built. They are built over the next
    // turns; a request while one is under way adds nothing.
    void buildEarlier();
    // Nothing is waiting: no refresh is scheduled and every wanted entry is built.
    bool isSettled() const noexcept { return !m_refreshScheduled && !m_sliceScheduled; }

    // The part of the column in view, in this widget's coordinates. Blocks
    // more than a screen away from it are hidden and keep their place (their
    // heights are known), so a change above moves only the few shown ones;
    // until this is called every block is shown.
    void setViewedArea(int top, int bottom);

    // The built entry widgets in order (separators included).
    QList<QWidget *> entryWidgets() const;
    // How many entries the planned pages hold, built or not.
    qsizetype plannedEntryCount() const noexcept { return m_planned.size(); }

Q_SIGNALS:
    // Widgets are about to go in above the built entries; a scroller keeps
    // its place from the bottom across it.
    void aboutToInsertAbove();
    // The column changed (after any insertion above).
    void laidOut();

private:
    struct Entry
    {
        QString key;
        QPointer<QWidget> widget;
    };
    struct Planned
    {
        QString key;
        qsizetype itemIndex = 0;
        bool isSeparator = false;
    };

    // The entries of items [first, end), with the separators they need.
    static QList<Planned> plan(const QList<GroupedEventItem> &items, qsizetype first, qsizetype end);
    QWidget *makeWidget(const Planned &planned, QWidget *parent);
    static QString keyFor(const GroupedEventItem &item);
    // Puts `wanted` (the newest planned entries, in order) into the column,
    // moving as few widgets as it can.
    void placeEntries(QList<Entry> wanted);
    // Builds the next slice of wanted entries above the built ones.
    void buildSlice();
    // Puts `widgets` (in order) above the column's first entry.
    void insertAbove(const QList<QWidget *> &widgets);
    // Puts `widget` below the column's last entry.
    void appendBelow(QWidget *widget);
    QWidget *newBlock(int position);
    // The first block when it has room (hidden and noted in `filled`), else null.
    QWidget *firstBlockWithRoom(QList<QWidget *> &filled);
    // `block` while it has room, else a new first block noted in `filled`.
    QWidget *roomAbove(QWidget *block, QList<QWidget *> &filled);
    void scheduleSlice();
    qsizetype firstWantedIndex() const;
    // Shows the blocks near the viewed area and hides the others.
    void showNearView();

    AppState &m_store;
    QVBoxLayout *m_column;
    // The grouped timeline of the last refresh and the entries planned from it.
    QList<GroupedEventItem> m_items;
    QList<Planned> m_planned;
    // The built entries: the last m_entries.size() planned ones.
    QList<Entry> m_entries;
    // The column's blocks, top to bottom; together they hold m_entries in order.
    QList<QWidget *> m_blocks;
    qsizetype m_lastItemCount = 0;
    std::optional<QString> m_editingFieldId;
    qsizetype m_shownItemLimit = pageSize;
    qsizetype m_hiddenEntryCount = 0;
    // How many of the newest planned entries should have widgets.
    qsizetype m_wantedCount = initialBuildCount;
    // The chat the entries belong to; another chat starts from its end again.
    std::optional<QString> m_chatId;
    bool m_refreshScheduled = false;
    bool m_sliceScheduled = false;
    // The viewed area; none yet while m_viewBottom < m_viewTop.
    int m_viewTop = 0;
    int m_viewBottom = -1;
};
