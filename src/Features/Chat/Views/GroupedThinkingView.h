#pragma once

#include "AppState/ChatEventItem.h"

#include <QList>
#include <QWidget>

class AppState;
class QLabel;
class QPushButton;
class TimelineThinkingItem;

// A run of the agent's tool steps under a "Thinking" header that folds and
// unfolds them. Whether a group is open lives in the store's set of expanded
// step ids, so it survives reopening the chat and restarting the program,
// and the group follows the set when the store folds it.
class GroupedThinkingView : public QWidget
{
    Q_OBJECT

public:
    // Only the tool calls among `toolUses` are shown.
    GroupedThinkingView(const QList<ChatEventItem> &toolUses, AppState &store, QWidget *parent = nullptr);

    bool isExpanded() const noexcept { return m_isExpanded; }
    // True when any step's id is in the store's expanded set.
    bool shouldBeExpanded() const;
    const QList<TimelineThinkingItem *> &stepItems() const noexcept { return m_items; }

    // The header's action: fold or unfold, and remember it in the store.
    void toggle();

private:
    void followStore();
    void applyExpanded(bool expanded);
    void showFoldState();

    QList<ChatEventItem> m_toolUses;
    AppState &m_store;
    bool m_isExpanded = false;
    QPushButton *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_steps = nullptr;
    QList<TimelineThinkingItem *> m_items;
};
