#pragma once

#include <QWidget>

class ConnectionStatusDot;
class QLabel;
class QPushButton;
class QToolButton;

// The bar over the chat tab's conversation: a back control, the title
// "Chat", the event-stream dot and the "Invite" control.
class ChatNavigationBar : public QWidget
{
    Q_OBJECT

public:
    explicit ChatNavigationBar(QWidget *parent = nullptr);

    QToolButton *backButton() const noexcept { return m_back; }
    QPushButton *inviteButton() const noexcept { return m_invite; }
    ConnectionStatusDot *connectionDot() const noexcept { return m_dot; }

Q_SIGNALS:
    void backRequested();
    void inviteRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QToolButton *m_back;
    ConnectionStatusDot *m_dot;
    QPushButton *m_invite;
};
