#pragma once

#include "UI/DesignSystem/PopupRowButton.h"

// A menu row with an optional icon (none: the title starts at the inset) and
// a check mark while selected.
class PopupMenuItem : public PopupRowButton
{
    Q_OBJECT

public:
    PopupMenuItem(const QString &title, const QString &iconName, bool isSelected, std::function<void()> action,
                  QWidget *parent = nullptr)
        : PopupRowButton(title, iconName, isSelected, true, std::move(action), parent)
    {
    }
};
