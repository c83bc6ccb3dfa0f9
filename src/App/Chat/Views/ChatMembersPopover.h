#pragma once

#include "API/Backend/ChatMembersResponse.h"

#include <QFrame>
#include <QList>

// The small window under the chat's "Invite" control. It lists the chat's
// members; inviting people by e-mail is not offered in this version, and the
// window says so instead of showing a form that does nothing.
class ChatMembersPopover : public QFrame
{
    Q_OBJECT

public:
    ChatMembersPopover(const QString &chatId, const QList<ChatMembersResponse::MemberData> &members,
                       QWidget *parent = nullptr);

    // Opens it with its top centre under `anchor`.
    void popUpUnder(QWidget *anchor);

    // "Name (e-mail)" per member, in list order.
    static QStringList memberLines(const QList<ChatMembersResponse::MemberData> &members);
    static QString unavailableText();

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
};
