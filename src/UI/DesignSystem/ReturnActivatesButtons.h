#pragma once

#include <QObject>

// Return and Enter press the focused button, as Space does. Qt leaves them to
// the default button of a dialog, and the program's buttons mostly sit in
// views of their own: the keyboard alone could reach a button and not press it.
class ReturnActivatesButtons : public QObject
{
    Q_OBJECT

public:
    // Installs the behaviour for the running application once.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ReturnActivatesButtons(QObject *parent);
};
