#pragma once

#include <QWidget>

#include <functional>

class AppState;
class QLineEdit;
class ElidingPushButton;
class QToolButton;
class TaskScreenState;

// The bar at the top of the task list: a plus that opens the new-task
// modal, the title field ("What's the task?", Return creates the task) and
// the chip of the project the next task goes to.
class TaskCreationBar : public QWidget
{
    Q_OBJECT

public:
    TaskCreationBar(TaskScreenState &state, std::function<void()> onSubmit, QWidget *parent = nullptr);

    QToolButton *plusButton() const { return m_plus; }
    QLineEdit *field() const { return m_field; }
    ElidingPushButton *projectChip() const { return m_projectChip; }

    // "#" and the chosen project, else the default one, else "Project".
    static QString projectChipText(const TaskScreenState &state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshProjectChip();

    TaskScreenState &m_state;
    std::function<void()> m_onSubmit;
    QToolButton *m_plus;
    QLineEdit *m_field;
    ElidingPushButton *m_projectChip;
};
