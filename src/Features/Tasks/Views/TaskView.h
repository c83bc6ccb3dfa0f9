#pragma once

#include <QWidget>

// Stands in for the task list of the projects tab until the task screens are built.
class TaskView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskView(QWidget *parent = nullptr);
};
