#pragma once

#include "API/Backend/ChatMembersResponse.h"

#include <QFrame>
#include <QList>

class QVBoxLayout;

// The small window under the chat's "Invite" control. It lists the chat's
// members (those already known at once, then the list it loads itself);
// inviting people by e-mail is not offered in this version, and the window
// says so instead of showing a form that does nothing.
class ChatMembersPopover : public QFrame
{
    Q_OBJECT

public:
    ChatMembersPopover(const QString &chatId, const QList<ChatMembersResponse::MemberData> &members,
                       QWidget *parent = nullptr);

    // Opens it under `anchor`, its right edge on the anchor's.
    void popUpUnder(QWidget *anchor);

    // "Name (e-mail)" per member, in list order.
    static QStringList memberLines(const QList<ChatMembersResponse::MemberData> &members);
    static QString unavailableText();

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void showMembers(const QString &chatId, const QList<ChatMembersResponse::MemberData> &members);
    void load(const QString &chatId);

    QVBoxLayout *m_memberList = nullptr;
};
