/*
 * Moves the keyboard focus to a keeper only when the leaving widget, or a widget inside it, holds
 * it.
 */
#include "UI/DesignSystem/FocusHandOver.h"

#include <QApplication>
#include <QWidget>

bool FocusHandOver::isHeldBy(const QWidget *widget)
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

void FocusHandOver::from(const QWidget *leaving, QWidget *keeper)
{
    if (isHeldBy(leaving))
        keeper->setFocus(Qt::OtherFocusReason);
}
