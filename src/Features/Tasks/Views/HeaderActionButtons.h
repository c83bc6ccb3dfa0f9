#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QToolButton;
class TaskScreenState;

// The buttons at the top right of the task list: multi-select, open or done
// tasks, search; in multi-select "Cancel" and "Delete". They work on the
// screen's state; `onDelete` is the screen's delete action.
class HeaderActionButtons : public QWidget
{
    Q_OBJECT

public:
    HeaderActionButtons(TaskScreenState &state, bool hideSearch, std::function<void()> onDelete,
                        QWidget *parent = nullptr);

    QToolButton *selectButton() const { return m_select; }
    QToolButton *doneToggle() const { return m_doneToggle; }
    // Null when the search is hidden.
    QToolButton *searchButton() const { return m_search; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *deleteButton() const { return m_delete; }

private:
    void refresh();

    TaskScreenState &m_state;
    std::function<void()> m_onDelete;
    QToolButton *m_select;
    QToolButton *m_doneToggle;
    QToolButton *m_search = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_delete;
};
