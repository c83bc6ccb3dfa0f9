#pragma once

#include "UI/DesignSystem/AttachmentOption.h"

#include <QWidget>

#include <functional>

class PopupContainer;
class PopupEntranceEffect;
class PopupMenuItem;

// The chat's attachment menu with its one entry, "Upload". Choosing it
// reports the option first and then asks to be dismissed. The menu grows and
// fades in the first time it is shown.
class AttachmentOptionsPopupNew : public QWidget
{
    Q_OBJECT

public:
    AttachmentOptionsPopupNew(std::function<void(AttachmentOption)> onSelectOption, std::function<void()> onDismiss,
                              QWidget *parent = nullptr);

    bool isAnimating() const { return m_isAnimating; }
    PopupMenuItem *uploadItem() const { return m_uploadItem; }

    static constexpr int popupWidth = 160;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void(AttachmentOption)> m_onSelectOption;
    std::function<void()> m_onDismiss;
    PopupMenuItem *m_uploadItem;
    PopupEntranceEffect *m_entrance;
    bool m_isAnimating = false;
};
