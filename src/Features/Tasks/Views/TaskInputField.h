#pragma once

#include <QLineEdit>

#include <functional>

class QSettings;

// The one-line field of the new-task modal. It reports every edit with the
// caret position (a QString index), submits on Return, and while the user
// defaults flag "showingProjectSuggestions" is true hands Return, Tab, Up,
// Down and Escape to the project suggestion list as notifications.
class TaskInputField : public QLineEdit
{
    Q_OBJECT

public:
    using TextChange = std::function<void(const QString &text, int cursorPosition)>;

    TaskInputField(const QString &placeholder, TextChange onTextChange, std::function<void()> onSubmit,
                   QWidget *parent = nullptr);

    // Pushes the host's text in: the same text changes nothing (the caret
    // stays); another text is set and, while the field has focus, the caret
    // goes to `cursorPosition` (clamped to the text).
    void setTextAndCursor(const QString &text, int cursorPosition);

    // The user-defaults flag the key routing reads.
    static bool isShowingProjectSuggestions();
    // The user defaults, kept open: the flag is read at every key. Settings
    // objects of one process share what they hold, so others see each write.
    static QSettings &userDefaults();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // True when the key went to the suggestion list or submitted.
    bool routeKey(QKeyEvent *event);

    TextChange m_onTextChange;
    std::function<void()> m_onSubmit;
    bool m_pushing = false;
};
