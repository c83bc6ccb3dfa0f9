#pragma once

#include "Features/Chat/GroupedEventItem.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class QVBoxLayout;

// The conversation as a column of entries: day separators, message bubbles,
// groups of agent steps and tool results, in the order the timeline gives.
// Each change is laid out once per turn of the event loop, and entries that
// stay keep their widgets, so a live message adds one bubble and leaves the
// rest alone. Long chats are built from the end: only the latest entries get
// widgets until the reader asks for earlier ones.
class ChatTimelineView : public QWidget
{
    Q_OBJECT

public:
    // How many entries a long chat shows at first, and how many more each
    // request for earlier entries adds.
    static constexpr qsizetype pageSize = 150;

    explicit ChatTimelineView(AppState &store, QWidget *parent = nullptr);

    // The field being edited, handed to every message bubble.
    void setEditingFieldId(const std::optional<QString> &fieldId);

    // Lays the timeline out again before the next turn of the event loop.
    void scheduleRefresh();
    // Lays it out now (also what a scheduled refresh runs).
    void refreshNow();

    // Whether entries before the first shown one exist.
    bool hasEarlierEntries() const noexcept { return m_hiddenEntryCount > 0; }
    // Shows up to one more page of earlier entries.
    void showEarlierEntries();

    // The entry widgets in order (separators included).
    QList<QWidget *> entryWidgets() const;

Q_SIGNALS:
    // The column was laid out again.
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

    QList<Planned> plan(const QList<GroupedEventItem> &items) const;
    QWidget *makeWidget(const Planned &planned, const QList<GroupedEventItem> &items);
    static QString keyFor(const GroupedEventItem &item);

    AppState &m_store;
    QVBoxLayout *m_column;
    QList<Entry> m_entries;
    std::optional<QString> m_editingFieldId;
    qsizetype m_shownItemLimit = pageSize;
    qsizetype m_hiddenEntryCount = 0;
    bool m_refreshScheduled = false;
};
