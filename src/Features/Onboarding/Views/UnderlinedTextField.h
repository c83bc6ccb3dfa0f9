#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// A labelled single-line field drawn over a thin underline, with an optional
// footer (a status line) below. Read-only fields show their text dimmed.
class UnderlinedTextField : public QWidget
{
    Q_OBJECT

public:
    // Takes ownership of `footer`, which may be null.
    UnderlinedTextField(const QString &label, bool isEditable, QWidget *footer = nullptr, QWidget *parent = nullptr);

    QString text() const;
    // Sets the text without counting it as the user's edit.
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QLabel *valueLabel() const { return m_value; }

Q_SIGNALS:
    // The user changed the text (typing, pasting, deleting).
    void textEdited(const QString &text);

private:
    QLineEdit *m_edit = nullptr;
    QLabel *m_value = nullptr;
};
