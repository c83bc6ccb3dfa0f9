#pragma once

#include <QWidget>

// The rounded backdrop of one message bubble: the user's own messages get a
// faint diagonal gradient and a hairline, everyone else's a flat tint and a
// dashed outline.
class ChatBubbleFrame : public QWidget
{
    Q_OBJECT

public:
    explicit ChatBubbleFrame(bool isFromUser, QWidget *parent = nullptr);

    bool isFromUser() const noexcept { return m_isFromUser; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const bool m_isFromUser;
};
