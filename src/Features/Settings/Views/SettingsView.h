#pragma once

#include <QWidget>

// Stands in for the settings screen of the profile tab until the settings screens are built.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsView(QWidget *parent = nullptr);
};
