#include "Features/Chat/Views/ChatTimelineView.h"

#include "AppState/AppState.h"
#include "Features/Chat/ConversationTimeline.h"
#include "Features/Chat/DateUtils.h"
#include "Features/Chat/Views/ChatBubble.h"
#include "Features/Chat/Views/DateSeparator.h"
#include "Features/Chat/Views/GroupedThinkingView.h"
#include "Features/Chat/Views/ToolResultView.h"

#include <QHBoxLayout>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString pointerKey(const void *pointer)
{
    return QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

} // namespace

ChatTimelineView::ChatTimelineView(AppState &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(u"ChatTimelineView"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
}

void ChatTimelineView::setEditingFieldId(const std::optional<QString> &fieldId)
{
    m_editingFieldId = fieldId;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (auto *bubble = qobject_cast<ChatBubble *>(entry.widget.data()))
            bubble->setEditingFieldId(fieldId);
    }
}

void ChatTimelineView::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled)
            refreshNow();
    });
}

void ChatTimelineView::showEarlierEntries()
{
    if (!hasEarlierEntries())
        return;
    m_shownItemLimit += pageSize;
    refreshNow();
}

QList<QWidget *> ChatTimelineView::entryWidgets() const
{
    QList<QWidget *> widgets;
    widgets.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        widgets.append(entry.widget.data());
    return widgets;
}

QString ChatTimelineView::keyFor(const GroupedEventItem &item)
{
    switch (item.type()) {
    case GroupedEventItem::EventType::message: return u"m"_s + pointerKey(item.row());
    case GroupedEventItem::EventType::toolResult: return u"r"_s + pointerKey(item.toolResultDisplay());
    case GroupedEventItem::EventType::groupedThinking: {
        // A group that gains a step is a new group: its view is built once.
        QString key = u"g"_s;
        for (ToolUseDisplay *step : item.thinkingSteps())
            key += pointerKey(step) + u'.';
        return key;
    }
    }
    return {};
}

QList<ChatTimelineView::Planned> ChatTimelineView::plan(const QList<GroupedEventItem> &items) const
{
    const qsizetype first = std::max<qsizetype>(0, items.size() - m_shownItemLimit);
    QList<Planned> planned;
    planned.reserve((items.size() - first) * 2);
    for (qsizetype index = first; index < items.size(); ++index) {
        const QString key = keyFor(items.at(index));
        // The label is part of the key: "Today" becomes "Yesterday".
        if (ConversationTimeline::shouldShowDateSeparatorForGroupedItem(index, items))
            planned.append({u"d"_s + DateUtils::formatDateSeparator(items.at(index).timestamp()) + key, index, true});
        planned.append({key, index, false});
    }
    return planned;
}

QWidget *ChatTimelineView::makeWidget(const Planned &planned, const QList<GroupedEventItem> &items)
{
    const GroupedEventItem &item = items.at(planned.itemIndex);
    if (planned.isSeparator)
        return new DateSeparator(item.timestamp(), this);
    switch (item.type()) {
    case GroupedEventItem::EventType::message: {
        auto *bubble = new ChatBubble(item.sharedRow(), this);
        bubble->setEditingFieldId(m_editingFieldId);
        return bubble;
    }
    case GroupedEventItem::EventType::groupedThinking:
        return new GroupedThinkingView(item.thinkingItems(), m_store, this);
    case GroupedEventItem::EventType::toolResult: {
        // The card keeps its own width; in a row of its own its height is
        // measured at that width, not at the column's.
        auto *row = new QWidget(this);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new ToolResultView(item.thinkingItems().constFirst().sharedToolResult(), row));
        rowLayout->addStretch(1);
        return row;
    }
    }
    return nullptr;
}

void ChatTimelineView::refreshNow()
{
    m_refreshScheduled = false;
    const QList<GroupedEventItem> items = ConversationTimeline::build(m_store);
    m_hiddenEntryCount = std::max<qsizetype>(0, items.size() - m_shownItemLimit);
    const QList<Planned> planned = plan(items);

    // Entries up to the first difference stay where they are.
    qsizetype kept = 0;
    while (kept < m_entries.size() && kept < planned.size() && m_entries.at(kept).key == planned.at(kept).key
           && m_entries.at(kept).widget)
        ++kept;
    if (kept == m_entries.size() && kept == planned.size())
        return;

    QSet<QString> wanted;
    for (qsizetype index = kept; index < planned.size(); ++index)
        wanted.insert(planned.at(index).key);

    // Take the rest out; keep the widgets of entries that are still wanted.
    QHash<QString, QWidget *> reusable;
    for (qsizetype index = kept; index < m_entries.size(); ++index) {
        QWidget *widget = m_entries.at(index).widget;
        if (!widget)
            continue;
        m_column->removeWidget(widget);
        if (wanted.contains(m_entries.at(index).key)) {
            reusable.insert(m_entries.at(index).key, widget);
        } else {
            widget->hide();
            widget->deleteLater();
        }
    }
    m_entries.resize(kept);

    for (qsizetype index = kept; index < planned.size(); ++index) {
        const Planned &next = planned.at(index);
        QWidget *widget = reusable.take(next.key);
        if (!widget)
            widget = makeWidget(next, items);
        m_column->addWidget(widget);
        widget->show();
        m_entries.append({next.key, widget});
    }
    for (QWidget *unused : std::as_const(reusable))
        unused->deleteLater();
    Q_EMIT laidOut();
}
