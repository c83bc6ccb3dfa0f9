#pragma once

#include "UI/DesignSystem/PopupRowButton.h"

// A project row: always an icon, never a check mark (the rose background
// alone marks the chosen project).
class ProjectPickerMenuItem : public PopupRowButton
{
    Q_OBJECT

public:
    ProjectPickerMenuItem(const QString &title, const QString &iconName, bool isSelected,
                          std::function<void()> action, QWidget *parent = nullptr)
        : PopupRowButton(title, iconName, isSelected, false, std::move(action), parent)
    {
    }
};
