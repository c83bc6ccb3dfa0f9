/*
 * Builds the attachment menu as one row inside a fixed-width popup container, and plays a spring
 * entrance by animating the wrapper's entrance effect from 0 to 1 the first time it is shown.
 */
#include "UI/DesignSystem/AttachmentOptionsPopupNew.h"

#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/PopupContainer.h"
#include "UI/DesignSystem/PopupEntranceEffect.h"
#include "UI/DesignSystem/PopupMenuItem.h"

#include <QPropertyAnimation>
#include <QVBoxLayout>

AttachmentOptionsPopupNew::AttachmentOptionsPopupNew(std::function<void(AttachmentOption)> onSelectOption,
                                                     std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onSelectOption(std::move(onSelectOption))
    , m_onDismiss(std::move(onDismiss))
    , m_entrance(new PopupEntranceEffect(0.95, this))
{
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(4);
    // The row reports the option before asking to dismiss, so the choice is out before any
    // teardown the dismissal starts; each callback is checked because either may be empty.
    m_uploadItem = new PopupMenuItem(QStringLiteral("Upload"), QStringLiteral("arrow.up.doc"), false,
                                     [this] {
                                         if (m_onSelectOption)
                                             m_onSelectOption(AttachmentOption::uploadFromComputer);
                                         if (m_onDismiss)
                                             m_onDismiss();
                                     },
                                     rows);
    rowsLayout->addWidget(m_uploadItem);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize pins the wrapper to the container's size hint, so a parent layout cannot
    // stretch the popup.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new PopupContainer(rows, popupWidth, std::nullopt, this));

    // The container carries its shadow effect, so the entrance effect sits on
    // this wrapper and takes the shadow along.
    m_entrance->setProgress(0.0);
    setGraphicsEffect(m_entrance);
}

void AttachmentOptionsPopupNew::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_isAnimating is never reset, so later shows skip the animation and the effect stays at its
    // end value of 1.
    if (m_isAnimating)
        return;
    m_isAnimating = true;
    auto *animation = new QPropertyAnimation(m_entrance, "progress", this);
    animation->setDuration(KestrinAnimations::springDurationMs);
    animation->setEasingCurve(KestrinAnimations::spring());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // DeleteWhenStopped frees the animation when it ends; parenting it to the popup frees it too
    // if the popup goes first.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
