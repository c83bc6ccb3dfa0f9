#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

// One line that says what went wrong, with Retry (what it does is the
// owner's) and a close button.
class TaskErrorLine : public QWidget
{
    Q_OBJECT

public:
    TaskErrorLine(std::function<void()> onRetry, std::function<void()> onDismiss, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QLabel *messageLabel() const { return m_message; }
    QPushButton *retryButton() const { return m_retry; }
    QToolButton *dismissButton() const { return m_dismiss; }

private:
    QLabel *m_message;
    QPushButton *m_retry;
    QToolButton *m_dismiss;
};
