/*
 * Shows a run of tool-use steps as one foldable "Thinking" group: a flat header button above a
 * column with one TimelineThinkingItem per step. The fold state is kept in the store as a set of
 * step ids; the group counts as expanded when any of its steps' ids is in that set. Clicking the
 * header flips every step and writes the whole edited set back in one call. A change signal from
 * the store makes followStore recompute the state from the set, so views that share those ids
 * follow it; applyExpanded pushes the state to each step and showFoldState updates the header and
 * steps.
 */
#include "Features/Chat/Views/GroupedThinkingView.h"

#include "AppState/AppState.h"
#include "Features/Chat/Views/TimelineThinkingItem.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

GroupedThinkingView::GroupedThinkingView(const QList<ChatEventItem> &toolUses, AppState &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    // Only items that are tool uses are kept, so every later asToolUse() call on m_toolUses
    // returns a step.
    for (const ChatEventItem &item : toolUses) {
        if (item.asToolUse())
            m_toolUses.append(item);
    }

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_header = new QPushButton(this);
    m_header->setObjectName(QStringLiteral("thinkingHeader"));
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto *label = new QHBoxLayout(m_header);
    label->setContentsMargins(0, 6, 0, 6);
    label->setSpacing(6);
    auto *brain = new QLabel(m_header);
    brain->setPixmap(SymbolIcon::pixmap(QStringLiteral("brain"), QColor(235, 235, 245, 122), 13, devicePixelRatioF()));
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("thinkingTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color: rgba(235, 235, 245, 130); font-size: 14px; font-weight: 500;"));
    m_chevron = new QLabel(m_header);
    m_chevron->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("chevron.down"), QColor(235, 235, 245, 92), 10, devicePixelRatioF()));
    // The labels pass clicks on to the header button, so a click anywhere on the header row
    // toggles the group.
    for (QLabel *part : {brain, m_title, m_chevron}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    label->addStretch(1);
    // The button's own size hint does not follow the labels laid out inside it; the minimum height
    // keeps it as tall as that row.
    m_header->setMinimumHeight(label->sizeHint().height());
    stack->addWidget(m_header);
    connect(m_header, &QPushButton::clicked, this, &GroupedThinkingView::toggle);

    m_steps = new QWidget(this);
    m_steps->setObjectName(QStringLiteral("thinkingSteps"));
    auto *steps = new QVBoxLayout(m_steps);
    steps->setContentsMargins(0, 8, 0, 0);
    steps->setSpacing(0);
    for (qsizetype i = 0; i < m_toolUses.size(); ++i) {
        // The flag is true only for the last step of the group.
        auto *item = new TimelineThinkingItem(m_toolUses[i].asToolUse()->description(), i == m_toolUses.size() - 1, m_steps);
        m_items.append(item);
        steps->addWidget(item);
    }
    stack->addWidget(m_steps);

    connect(&m_store, &AppState::expandedToolThinkingChanged, this, &GroupedThinkingView::followStore);
    // The group opens as the store remembers it.
    m_isExpanded = shouldBeExpanded();
    applyExpanded(m_isExpanded);
}

bool GroupedThinkingView::shouldBeExpanded() const
{
    const QSet<QString> &expanded = m_store.expandedToolThinking();
    // One remembered id is enough to open the group; an empty group is always folded.
    return std::any_of(m_toolUses.cbegin(), m_toolUses.cend(),
                       [&](const ChatEventItem &item) { return expanded.contains(item.asToolUse()->id()); });
}

void GroupedThinkingView::toggle()
{
    const bool expanded = !m_isExpanded;
    // The set is copied, edited for every step of this group, and written back whole, leaving
    // other groups' ids as they were.
    QSet<QString> ids = m_store.expandedToolThinking();
    for (const ChatEventItem &item : std::as_const(m_toolUses)) {
        ToolUseDisplay *step = item.asToolUse();
        step->setIsExpanded(expanded);
        if (expanded)
            ids.insert(step->id());
        else
            ids.remove(step->id());
    }
    m_isExpanded = expanded;
    showFoldState();
    // One store write (which also saves the set) rather than one per step.
    m_store.setExpandedToolThinking(ids);
}

void GroupedThinkingView::followStore()
{
    applyExpanded(shouldBeExpanded());
}

void GroupedThinkingView::applyExpanded(bool expanded)
{
    m_isExpanded = expanded;
    for (const ChatEventItem &item : std::as_const(m_toolUses))
        item.asToolUse()->setIsExpanded(expanded);
    showFoldState();
}

void GroupedThinkingView::showFoldState()
{
    // The collapsed title carries the ">" itself, since the chevron is hidden while folded.
    m_title->setText(m_isExpanded ? QStringLiteral("Thinking") : QStringLiteral("Thinking >"));
    m_chevron->setVisible(m_isExpanded);
    m_steps->setVisible(m_isExpanded);
}
