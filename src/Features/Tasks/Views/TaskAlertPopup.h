#pragma once

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The small in-window alert of the task screen: a title, a message, an
// optional text field and "Cancel" beside the confirming button. Escape
// cancels; Return confirms.
class TaskAlertPopup : public QFrame
{
    Q_OBJECT

public:
    struct Content
    {
        QString title;
        QString message;
        std::optional<QString> fieldPlaceholder; // set: the alert has a text field
        QString fieldText;
        QString confirmText;
        bool destructive = false;
    };

    TaskAlertPopup(const Content &content, std::function<void()> onCancel,
                   std::function<void(const QString &fieldText)> onConfirm, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QLineEdit *field() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cancel();
    void confirm();

    std::function<void()> m_onCancel;
    std::function<void(const QString &)> m_onConfirm;
    bool m_answered = false;
    QLabel *m_title;
    QLabel *m_message;
    QLineEdit *m_field = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};
