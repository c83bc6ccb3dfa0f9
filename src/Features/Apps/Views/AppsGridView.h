#pragma once

#include <QWidget>

// Stands in for the agent store of the apps tab until the app integration screens are built.
class AppsGridView : public QWidget
{
    Q_OBJECT

public:
    explicit AppsGridView(QWidget *parent = nullptr);
};
