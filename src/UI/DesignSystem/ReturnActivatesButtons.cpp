/*
 * An application-wide event filter that turns an unmodified Return or Enter press on the focused,
 * enabled, visible button into a click. install creates at most one filter, parented to the
 * application, and finds an existing one by its class among the application's direct children.
 */
#include "UI/DesignSystem/ReturnActivatesButtons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

ReturnActivatesButtons::ReturnActivatesButtons(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("returnActivatesButtons"));
}

void ReturnActivatesButtons::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application instance nothing is installed. A second call finds the first filter
    // and returns, so no key is handled twice.
    if (!application || application->findChild<ReturnActivatesButtons *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new ReturnActivatesButtons(application));
}

bool ReturnActivatesButtons::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Only the keypad flag may be set, since keypad Enter carries it. Shift+Return and similar
    // combinations pass through untouched.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled() || !button->isVisible())
        return false;
    // A dialog's buttons press themselves on Return already.
    if (const auto *push = qobject_cast<QPushButton *>(button); push && push->autoDefault())
        return false;
    // A held key is swallowed while it repeats, but the button is clicked only on the first press.
    if (!key->isAutoRepeat())
        button->click();
    // Returning true stops the key from reaching the button itself.
    return true;
}
