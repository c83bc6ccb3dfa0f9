#pragma once

#include "API/Backend/ChatMembersResponse.h"
#include "API/Backend/InviteResponse.h"
#include "KestrinShared/Models/ProjectMember.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One person in the members window of a chat or a project. `id` is the row's
// identity: the user id when known, else an address, a membership id or a
// "pending-"/"optimistic-" placeholder id.
struct ChatMember
{
    QString id;
    // Empty for someone invited who has no account link yet.
    QString userId;
    QString name;
    // As received or typed; letter case kept.
    QString email;
    // "owner" is the only role the window reacts to; "pending" in placeholders.
    QString role;
    QDateTime joinedAt;
    // "pending" or "active" as we fill it; other backend values kept.
    QString status;

    static inline const QString pendingStatus = QStringLiteral("pending");
    static inline const QString activeStatus = QStringLiteral("active");
    static inline const QString ownerRole = QStringLiteral("owner");

    bool isOwner() const { return role == ownerRole; }
    bool isPending() const { return status == pendingStatus; }

    // One entry of a chat's member list. A "created_at" that is no ISO 8601
    // date and time to the second with a zone gives `now`.
    static ChatMember fromChatMember(const ChatMembersResponse::MemberData &member, const QDateTime &now);
    // One project membership. Without a name the address stands in, then
    // "Member"; without an address the name is carried as the address.
    static ChatMember fromProjectMember(const ProjectMember &member, const QDateTime &now);
    // The member an accepted invitation names.
    static ChatMember fromInvitedMember(const InviteResponse::MemberInfo &member, const QDateTime &now);
    // Someone invited whom the backend has not described: "pending-<address>".
    static ChatMember pendingPlaceholder(const QString &email, const QDateTime &now);
    // Shown while an invitation is still unanswered: "optimistic-<UUID>".
    static ChatMember optimisticPlaceholder(const QString &email, const QDateTime &now);

    static QDateTime parseJoinedAt(const QString &text, const QDateTime &now);
    // Trimmed, lower-cased and in one Unicode form, so equal addresses compare equal.
    static QString normalizedEmail(const QString &email);

    // Same user id when both have one; else the same address when both have
    // one; else the same row id.
    static bool representSamePerson(const ChatMember &a, const ChatMember &b);
    // The fetched rows first, in their order, then the rows on screen the
    // fetch did not cover; the first row of each person wins.
    static QList<ChatMember> merge(const QList<ChatMember> &existing, const QList<ChatMember> &fetched);
    // Replaces the row of the same person in place, else appends.
    static void upsert(QList<ChatMember> &members, const ChatMember &member);

    friend bool operator==(const ChatMember &, const ChatMember &) = default;
};
