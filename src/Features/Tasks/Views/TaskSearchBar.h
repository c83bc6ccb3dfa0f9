#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;
class TaskScreenState;

// The search field over the task list: every keystroke filters at once; the
// close button ends the search and empties the text. Escape closes it too.
class TaskSearchBar : public QWidget
{
    Q_OBJECT

public:
    explicit TaskSearchBar(TaskScreenState &state, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void close();

    TaskScreenState &m_state;
    QLineEdit *m_field;
    QToolButton *m_close;
};
