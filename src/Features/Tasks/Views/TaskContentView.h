#pragma once

#include "KestrinShared/Models/TaskItem.h"

#include <QWidget>

class QLabel;

// The text block of a task row: a sparkle for tasks the assistant proposed,
// the title (wrapping) and, when there is one, a one-line description.
class TaskContentView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskContentView(const TaskItem &task, QWidget *parent = nullptr);

    void setTask(const TaskItem &task);

    // What the block shows, for hosts and tests.
    static QString titleText(const TaskItem &task);
    static bool showsSparkle(const TaskItem &task);
    static bool showsDescription(const TaskItem &task);

    QLabel *titleLabel() const { return m_title; }
    QLabel *sparkleLabel() const { return m_sparkle; }
    QLabel *descriptionLabel() const { return m_description; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_sparkle;
    QLabel *m_title;
    QLabel *m_description;
    QString m_fullDescription;
};
