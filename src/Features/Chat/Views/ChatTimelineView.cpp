#include "Features/Chat/Views/ChatTimelineView.h"

#include "AppState/AppState.h"
#include "Features/Chat/ConversationTimeline.h"
#include "Features/Chat/DateUtils.h"
#include "Features/Chat/Views/ChatBubbleWrapper.h"
#include "Features/Chat/Views/DateSeparator.h"
#include "Features/Chat/Views/GroupedThinkingView.h"
#include "Features/Chat/Views/TimelineBlockLayout.h"
#include "Features/Chat/Views/ToolResultView.h"
#include "UI/DesignSystem/FocusHandOver.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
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
    , m_column(new TimelineBlockLayout(this))
{
    setObjectName(u"ChatTimelineView"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
}

void ChatTimelineView::setEditingFieldId(const std::optional<QString> &fieldId)
{
    m_editingFieldId = fieldId;
    for (const Entry &entry : std::as_const(m_entries))
        ChatBubbleWrapper::passOn(entry.widget.data(), fieldId);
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
    const qsizetype oldFirst = m_hiddenEntryCount;
    m_shownItemLimit += pageSize;
    if (m_refreshScheduled || m_store.activeChatId() != m_chatId || m_items.size() != m_lastItemCount) {
        refreshNow();
        return;
    }
    // Nothing changed since the last refresh: the page's entries go in front
    // of the planned ones, which stay as they are (a separator depends only
    // on its item and the one before, so the planned ones need no re-plan).
    m_hiddenEntryCount = std::max<qsizetype>(0, m_items.size() - m_shownItemLimit);
    QList<Planned> page = plan(m_items, m_hiddenEntryCount, oldFirst);
    page.append(std::move(m_planned));
    m_planned = std::move(page);
}

void ChatTimelineView::buildEarlier()
{
    if (m_sliceScheduled)
        return;
    if (m_entries.size() >= m_planned.size()) {
        if (!hasEarlierEntries())
            return;
        showEarlierEntries();
    }
    m_wantedCount = m_entries.size() + earlierBuildCount;
    scheduleSlice();
}

void ChatTimelineView::setViewedArea(int top, int bottom)
{
    m_viewTop = top;
    m_viewBottom = bottom;
    showNearView();
}

void ChatTimelineView::showNearView()
{
    if (m_viewBottom < m_viewTop)
        return;
    const int margin = m_viewBottom - m_viewTop;
    for (QWidget *block : std::as_const(m_blocks)) {
        const QRect area = block->geometry();
        const bool near = area.bottom() >= m_viewTop - margin && area.top() <= m_viewBottom + margin;
        if (near == block->isHidden()) {
            if (!near)
                FocusHandOver::from(block, this);
            block->setVisible(near);
        }
    }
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

QList<ChatTimelineView::Planned> ChatTimelineView::plan(const QList<GroupedEventItem> &items, qsizetype first,
                                                       qsizetype end)
{
    QList<Planned> planned;
    planned.reserve((end - first) * 2);
    for (qsizetype index = first; index < end; ++index) {
        const QString key = keyFor(items.at(index));
        // The label is part of the key: "Today" becomes "Yesterday".
        if (ConversationTimeline::shouldShowDateSeparatorForGroupedItem(index, items))
            planned.append({u"d"_s + DateUtils::formatDateSeparator(items.at(index).timestamp()) + key, index, true});
        planned.append({key, index, false});
    }
    return planned;
}

QWidget *ChatTimelineView::makeWidget(const Planned &planned, QWidget *parent)
{
    const GroupedEventItem &item = m_items.at(planned.itemIndex);
    if (planned.isSeparator)
        return new DateSeparator(item.timestamp(), parent);
    switch (item.type()) {
    case GroupedEventItem::EventType::message:
        return ChatBubbleWrapper::build(item.sharedRow(), m_editingFieldId, parent);
    case GroupedEventItem::EventType::groupedThinking:
        return new GroupedThinkingView(item.thinkingItems(), m_store, parent);
    case GroupedEventItem::EventType::toolResult: {
        // The card keeps its own width; in a row of its own its height is
        // measured at that width, not at the column's.
        auto *row = new QWidget(parent);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new ToolResultView(item.thinkingItems().constFirst().sharedToolResult(), row));
        rowLayout->addStretch(1);
        return row;
    }
    }
    return nullptr;
}

qsizetype ChatTimelineView::firstWantedIndex() const
{
    return m_planned.size() - std::min(m_wantedCount, m_planned.size());
}

void ChatTimelineView::refreshNow()
{
    m_refreshScheduled = false;
    if (m_store.activeChatId() != m_chatId) {
        // Another chat opens at its end.
        m_chatId = m_store.activeChatId();
        m_shownItemLimit = pageSize;
        m_wantedCount = initialBuildCount;
    }
    m_items = ConversationTimeline::build(m_store);
    // Items that arrived at the end widen the plan rather than push its
    // first entries out, so built entries stay where they are.
    if (m_items.size() > m_lastItemCount && m_lastItemCount > m_shownItemLimit)
        m_shownItemLimit += m_items.size() - m_lastItemCount;
    m_lastItemCount = m_items.size();
    m_hiddenEntryCount = std::max<qsizetype>(0, m_items.size() - m_shownItemLimit);
    m_planned = plan(m_items, m_hiddenEntryCount, m_items.size());

    QHash<QString, QWidget *> built;
    built.reserve(m_entries.size());
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.widget)
            built.insert(entry.key, entry.widget);
    }
    // What was built stays built: the wanted run reaches up to the topmost
    // entry that still has a widget.
    for (qsizetype index = 0; index < m_planned.size() && !built.isEmpty(); ++index) {
        if (built.contains(m_planned.at(index).key)) {
            m_wantedCount = std::max(m_wantedCount, m_planned.size() - index);
            break;
        }
    }

    // From the newest entry up: widgets that exist are reused, new ones are
    // made while the turn's budget lasts (one at least, for a live message).
    const qsizetype first = firstWantedIndex();
    QElapsedTimer clock;
    clock.start();
    bool madeOne = false;
    QList<Entry> wanted;
    wanted.reserve(m_planned.size() - first);
    qsizetype next = m_planned.size();
    while (next > first) {
        const Planned &planned = m_planned.at(next - 1);
        QWidget *widget = built.take(planned.key);
        if (!widget) {
            if (madeOne && clock.elapsed() >= sliceBudget.count())
                break;
            widget = makeWidget(planned, this);
            madeOne = true;
        }
        wanted.append({planned.key, widget});
        --next;
    }
    std::reverse(wanted.begin(), wanted.end());

    const bool changed = !built.isEmpty() || wanted.size() != m_entries.size() || madeOne;
    placeEntries(std::move(wanted));
    for (QWidget *unused : std::as_const(built)) {
        FocusHandOver::from(unused, this);
        if (QLayout *block = unused->parentWidget() ? unused->parentWidget()->layout() : nullptr)
            block->removeWidget(unused);
        unused->hide();
        unused->deleteLater();
    }
    if (next > first)
        scheduleSlice();
    if (changed)
        Q_EMIT laidOut();
}

void ChatTimelineView::placeEntries(QList<Entry> wanted)
{
    // Usually the built run sits whole inside the wanted one: earlier
    // entries go in above it, live ones below, and nothing else moves.
    qsizetype offset = m_entries.isEmpty() ? 0 : -1;
    if (!m_entries.isEmpty() && m_entries.size() <= wanted.size()) {
        const QWidget *top = m_entries.constFirst().widget;
        for (qsizetype index = 0; index + m_entries.size() <= wanted.size(); ++index) {
            if (wanted.at(index).widget == top) {
                offset = index;
                break;
            }
        }
        for (qsizetype index = 0; offset > 0 && index < m_entries.size(); ++index) {
            if (m_entries.at(index).widget != wanted.at(offset + index).widget)
                offset = -1;
        }
        if (offset == 0) {
            for (qsizetype index = 0; index < m_entries.size(); ++index) {
                if (m_entries.at(index).widget != wanted.at(index).widget) {
                    offset = -1;
                    break;
                }
            }
        }
    }

    if (offset >= 0) {
        if (offset > 0)
            Q_EMIT aboutToInsertAbove();
        QList<QWidget *> above;
        above.reserve(offset);
        for (qsizetype index = 0; index < offset; ++index)
            above.append(wanted.at(index).widget);
        insertAbove(above);
        for (qsizetype index = offset + m_entries.size(); index < wanted.size(); ++index)
            appendBelow(wanted.at(index).widget);
        m_entries = std::move(wanted);
        return;
    }

    // Otherwise the blocks are laid anew around the widgets that stay.
    for (const Entry &entry : std::as_const(wanted)) {
        FocusHandOver::from(entry.widget, this);
        entry.widget->setParent(this);
    }
    for (QWidget *block : std::as_const(m_blocks)) {
        m_column->removeWidget(block);
        block->hide();
        block->deleteLater();
    }
    m_blocks.clear();
    QList<QWidget *> filled;
    for (const Entry &entry : std::as_const(wanted)) {
        if (filled.isEmpty() || filled.constLast()->layout()->count() >= blockSize)
            filled.append(newBlock(int(m_blocks.size())));
        filled.constLast()->layout()->addWidget(entry.widget);
        entry.widget->show();
    }
    for (QWidget *block : std::as_const(filled))
        block->show();
    m_entries = std::move(wanted);
}

// A block is filled while hidden and shown once: showing a widget in a
// shown parent lays out every layout above it, each time.
QWidget *ChatTimelineView::newBlock(int position)
{
    auto *block = new QWidget(this);
    block->hide();
    // Hidden far from view, a block still takes its place.
    QSizePolicy policy = block->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    block->setSizePolicy(policy);
    auto *layout = new TimelineBlockLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_column->spacing());
    m_column->insertWidget(position, block);
    m_blocks.insert(position, block);
    return block;
}

QWidget *ChatTimelineView::firstBlockWithRoom(QList<QWidget *> &filled)
{
    // Filled while hidden, so it lays out once when shown again.
    QWidget *block = m_blocks.isEmpty() ? nullptr : m_blocks.constFirst();
    if (!block || block->layout()->count() >= blockSize)
        return nullptr;
    // Not one holding the keyboard focus: hiding it would send the focus to
    // another control of the window.
    if (!FocusHandOver::isHeldBy(block))
        block->hide();
    filled.append(block);
    return block;
}

QWidget *ChatTimelineView::roomAbove(QWidget *block, QList<QWidget *> &filled)
{
    if (block && block->layout()->count() < blockSize)
        return block;
    QWidget *fresh = newBlock(0);
    filled.append(fresh);
    return fresh;
}

void ChatTimelineView::insertAbove(const QList<QWidget *> &widgets)
{
    if (widgets.isEmpty())
        return;
    QList<QWidget *> filled;
    QWidget *block = firstBlockWithRoom(filled);
    for (qsizetype index = widgets.size() - 1; index >= 0; --index) {
        block = roomAbove(block, filled);
        static_cast<QVBoxLayout *>(block->layout())->insertWidget(0, widgets.at(index));
        widgets.at(index)->show();
    }
    for (QWidget *shown : std::as_const(filled))
        shown->show();
}

void ChatTimelineView::appendBelow(QWidget *widget)
{
    QWidget *block = m_blocks.isEmpty() ? nullptr : m_blocks.constLast();
    const bool fresh = !block || block->layout()->count() >= blockSize;
    if (fresh)
        block = newBlock(int(m_blocks.size()));
    block->layout()->addWidget(widget);
    widget->show();
    if (fresh)
        block->show();
}

void ChatTimelineView::scheduleSlice()
{
    if (m_sliceScheduled)
        return;
    m_sliceScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_sliceScheduled)
            buildSlice();
    });
}

void ChatTimelineView::buildSlice()
{
    m_sliceScheduled = false;
    const qsizetype first = firstWantedIndex();
    qsizetype next = m_planned.size() - m_entries.size();
    if (next <= first) {
        // A refresh built it all meanwhile; the view may have asked for
        // more while this slice was pending and been told to wait for it.
        Q_EMIT laidOut();
        return;
    }

    Q_EMIT aboutToInsertAbove();
    // Each widget is made in the block it goes into: moving it there
    // afterwards would polish it all over again.
    QList<QWidget *> filled;
    QWidget *block = firstBlockWithRoom(filled);
    QElapsedTimer clock;
    clock.start();
    bool madeOne = false;
    while (next > first && (!madeOne || clock.elapsed() < sliceBudget.count())) {
        --next;
        block = roomAbove(block, filled);
        const Planned &planned = m_planned.at(next);
        QWidget *widget = makeWidget(planned, block);
        static_cast<QVBoxLayout *>(block->layout())->insertWidget(0, widget);
        widget->show();
        m_entries.prepend({planned.key, widget});
        madeOne = true;
    }
    for (QWidget *shown : std::as_const(filled))
        shown->show();
    if (next > first)
        scheduleSlice();
    Q_EMIT laidOut();
}
