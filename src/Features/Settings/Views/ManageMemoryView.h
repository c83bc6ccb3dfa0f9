#pragma once

#include <QWidget>

#include <functional>

class MemoryListEditor;
class MemoryListView;
class MemoryRowView;
class QScrollArea;
class SettingsPanelHeader;

// The memory panel of the settings window: the user's memories, each
// editable in place or deletable, over the window's MemoryListEditor. It
// fetches the list each time it is made; "Done" closes it.
//
// Rows are built lazily: the first ones that fill the panel and a margin,
// more as the list scrolls towards its end, so a long list opens as fast as
// a short one. An edit or a deletion touches only its own row.
class ManageMemoryView : public QWidget
{
    Q_OBJECT

public:
    ManageMemoryView(MemoryListEditor &editor, std::function<void()> onDismiss, QWidget *parent = nullptr);

    // Rows built so far (the first ones of the list).
    int builtRowCount() const;
    MemoryRowView *rowAt(int index) const;

private:
    void buildMoreWhenNearEnd();
    void showLoadState();

    MemoryListEditor &m_editor;
    std::function<void()> m_onDismiss;
    SettingsPanelHeader *m_header = nullptr;
    QScrollArea *m_scroll;
    MemoryListView *m_list;
};
