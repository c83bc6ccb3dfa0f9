/*
 * A line edit that reports the user's edits and reroutes a few keys. Edits reach the text-change
 * callback together with the caret index. Text the host pushes in through setTextAndCursor is set
 * while m_pushing is true, so that path stays silent. Every key press goes through routeKey: Tab
 * is caught in event(), and every other key in keyPressEvent. While the stored
 * showingProjectSuggestions flag is true, Return, Tab, Up, Down and Escape are posted as
 * notifications instead of being edited or submitted. Gaining focus also posts a notification that
 * carries the field.
 */
#include "Features/Tasks/Views/TaskInputField.h"

#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QKeyEvent>
#include <QSettings>

using namespace Qt::StringLiterals;

TaskInputField::TaskInputField(const QString &placeholder, TextChange onTextChange, std::function<void()> onSubmit,
                               QWidget *parent)
    : QLineEdit(parent)
    , m_onTextChange(std::move(onTextChange))
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(u"TaskInputField"_s);
    setPlaceholderText(placeholder);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(u"QLineEdit { background: transparent; border: none; color: white; font-size: 14px; }"_s);
    // Qt emits textEdited for user edits, not for setText. The caret is read after the edit, so
    // typing "x" at the end of "ab" reports ("abx", 3).
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_pushing)
            return;
        if (m_onTextChange)
            m_onTextChange(text, cursorPosition());
    });
}

// A function-local static is built on the first call and shared by every field. The default
// QSettings constructor takes the application's organization and name, so those must be set before
// the first call.
QSettings &TaskInputField::userDefaults()
{
    static QSettings settings;
    return settings;
}

bool TaskInputField::isShowingProjectSuggestions()
{
    // A missing key reads as false, so keys stay with the field until something writes true.
    return userDefaults().value(u"showingProjectSuggestions"_s, false).toBool();
}

void TaskInputField::setTextAndCursor(const QString &newText, int position)
{
    // An early return for the same text also skips setText, which would otherwise move the caret
    // to the end.
    if (text() == newText)
        return;
    m_pushing = true;
    setText(newText);
    m_pushing = false;
    // Clamped to the new text: position 10 on "abc" becomes 3, and -1 becomes 0. Without focus the
    // caret is left where setText put it.
    if (hasFocus())
        setCursorPosition(qBound(0, position, int(newText.size())));
}

bool TaskInputField::event(QEvent *event)
{
    // Tab never reaches keyPressEvent: the focus chain takes it first.
    if (event->type() == QEvent::KeyPress) {
        // Events of type KeyPress are QKeyEvents, so the cast matches the event's real type.
        auto *key = static_cast<QKeyEvent *>(event);
        // Only Tab is taken here. Returning true keeps QLineEdit::event from moving the focus;
        // other keys go on to keyPressEvent and reach routeKey there.
        if (key->key() == Qt::Key_Tab && routeKey(key)) {
            key->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TaskInputField::keyPressEvent(QKeyEvent *event)
{
    if (routeKey(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool TaskInputField::routeKey(QKeyEvent *event)
{
    // Any modifier besides keypad or Shift sends the key to the line edit, so Ctrl+Return or
    // Alt+Up are never routed. Shift+Return is still routed.
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false;
    const bool toSuggestions = isShowingProjectSuggestions();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // While suggestions show, Return posts the same notification as Tab and does not submit.
        // It is consumed in either case, so QLineEdit never sees it, even with no submit callback.
        if (toSuggestions)
            center.post(NotificationNames::taskInputTabPressed);
        else if (m_onSubmit)
            m_onSubmit();
        return true;
    case Qt::Key_Tab:
        // Returning false lets event() pass Tab to QLineEdit::event, which moves the focus as
        // usual.
        if (!toSuggestions)
            return false;
        center.post(NotificationNames::taskInputTabPressed);
        return true;
    case Qt::Key_Up:
        if (!toSuggestions)
            return false;
        center.post(NotificationNames::taskInputUpArrow);
        return true;
    case Qt::Key_Down:
        if (!toSuggestions)
            return false;
        center.post(NotificationNames::taskInputDownArrow);
        return true;
    case Qt::Key_Escape:
        if (!toSuggestions)
            return false;
        center.post(NotificationNames::taskInputEscape);
        return true;
    default:
        return false;
    }
}

void TaskInputField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Posted after the base handler, so the field already has focus when observers react. The
    // field itself is sent with the notification.
    NotificationCenter::defaultCenter().post(NotificationNames::taskInputFocused, this);
}
