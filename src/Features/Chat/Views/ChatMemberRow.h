#pragma once

#include "Features/Chat/ChatMember.h"

#include <QStringList>
#include <QWidget>

#include <optional>

// One person in the members window: a round initial, the name (and the
// address under it for an active member whose name differs), and the
// "Owner", "Pending" and "You" badges. It has no action of its own.
class ChatMemberRow : public QWidget
{
    Q_OBJECT

public:
    ChatMemberRow(const ChatMember &member, const std::optional<QString> &currentUserId, QWidget *parent = nullptr);

    const ChatMember &member() const noexcept { return m_member; }
    // The text lines shown, top to bottom.
    QStringList lines() const;
    // The badge texts shown, leading to trailing.
    QStringList badges() const;

    static QStringList badgesFor(const ChatMember &member, const std::optional<QString> &currentUserId);
    static QStringList linesFor(const ChatMember &member);
    // The avatar's letter: the name's first character, upper-cased.
    static QString initialFor(const ChatMember &member);

private:
    const ChatMember m_member;
    const std::optional<QString> m_currentUserId;
};
