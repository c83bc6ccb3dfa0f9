/*
 * Builds member rows from the backend's three member shapes and from placeholders, and keeps lists
 * of them free of repeats. Identity comes from representSamePerson, which compares user ids, then
 * normalized addresses, then row ids, all in Unicode form C; merge and upsert both rely on it, so
 * one person never takes two rows. A missing or unreadable join time falls back to the caller's
 * `now`.
 */
#include "Features/Chat/ChatMember.h"

#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Form C makes a precomposed letter and the same letter written with a combining mark compare
// equal.
QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

ChatMember placeholder(const QString &id, const QString &email, const QDateTime &now)
{
    // The user id stays empty, so representSamePerson matches a placeholder by its address; name
    // and address are both the address, and role and status are both "pending".
    return ChatMember{id, QString(), email, email, ChatMember::pendingStatus, now, ChatMember::pendingStatus};
}

} // namespace

ChatMember ChatMember::fromChatMember(const ChatMembersResponse::MemberData &member, const QDateTime &now)
{
    // The row id is the user id, else the address; a missing status counts as active.
    return ChatMember{member.userId.isEmpty() ? member.email : member.userId,
                      member.userId,
                      member.name,
                      member.email,
                      member.role,
                      parseJoinedAt(member.createdAt, now),
                      member.status.value_or(activeStatus)};
}

ChatMember ChatMember::fromProjectMember(const ProjectMember &member, const QDateTime &now)
{
    const QString name = member.name() && !member.name()->isEmpty()     ? *member.name()
                         : member.email() && !member.email()->isEmpty() ? *member.email()
                                                                         : u"Member"_s;
    // An explicit status wins; without one, a member with no user id is pending.
    const QString status = member.status() ? *member.status()
                           : member.userId().isEmpty() ? pendingStatus
                                                       : activeStatus;
    return ChatMember{member.userId().isEmpty() ? member.id() : member.userId(),
                      member.userId(),
                      name,
                      member.email().value_or(member.name().value_or(QString())),
                      member.role(),
                      member.createdAt().value_or(now),
                      status};
}

ChatMember ChatMember::fromInvitedMember(const InviteResponse::MemberInfo &member, const QDateTime &now)
{
    // A role of "pending" marks the row pending; the role itself is kept as received.
    return ChatMember{member.userId.isEmpty() ? member.email : member.userId,
                      member.userId,
                      member.name.isEmpty() ? member.email : member.name,
                      member.email,
                      member.role,
                      now,
                      member.role == pendingStatus ? pendingStatus : activeStatus};
}

ChatMember ChatMember::pendingPlaceholder(const QString &email, const QDateTime &now)
{
    return placeholder(u"pending-"_s + email.toLower(), email, now);
}

ChatMember ChatMember::optimisticPlaceholder(const QString &email, const QDateTime &now)
{
    // A fresh UUID on every call, so two optimistic rows never share an id.
    return placeholder(u"optimistic-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), email, now);
}

QDateTime ChatMember::parseJoinedAt(const QString &text, const QDateTime &now)
{
    // An internet date and time to the second with its zone; fractions and
    // a blank for the "T" are refused, as the backend never sends them.
    static const QRegularExpression form(
        u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"_s);
    if (!form.match(text).hasMatch())
        return now;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks only the shape, so a month of 13 still passes it; fromString then gives
    // an invalid value and `now` is used.
    return parsed.isValid() ? parsed : now;
}

QString ChatMember::normalizedEmail(const QString &email)
{
    return canonical(email.trimmed().toLower());
}

bool ChatMember::representSamePerson(const ChatMember &a, const ChatMember &b)
{
    // When both rows have user ids, those alone decide, even if the addresses differ.
    if (!a.userId.isEmpty() && !b.userId.isEmpty())
        return canonical(a.userId) == canonical(b.userId);
    const QString emailA = normalizedEmail(a.email);
    const QString emailB = normalizedEmail(b.email);
    if (!emailA.isEmpty() && !emailB.isEmpty())
        return emailA == emailB;
    return canonical(a.id) == canonical(b.id);
}

QList<ChatMember> ChatMember::merge(const QList<ChatMember> &existing, const QList<ChatMember> &fetched)
{
    QList<ChatMember> result;
    result.reserve(existing.size() + fetched.size());
    // Each new row is compared with every kept row, so the cost grows with the square of the list
    // length.
    const auto addNew = [&result](const ChatMember &member) {
        for (const ChatMember &listed : std::as_const(result)) {
            if (representSamePerson(listed, member))
                return;
        }
        result.append(member);
    };
    // Fetched rows go first so the backend's copy of a person wins; on-screen rows the fetch
    // lacks, such as placeholders, follow, and repeats within the fetch collapse too.
    for (const ChatMember &member : fetched)
        addNew(member);
    for (const ChatMember &member : existing)
        addNew(member);
    return result;
}

void ChatMember::upsert(QList<ChatMember> &members, const ChatMember &member)
{
    for (ChatMember &listed : members) {
        if (representSamePerson(listed, member)) {
            // The replacement keeps the old row's place in the list.
            listed = member;
            return;
        }
    }
    members.append(member);
}
