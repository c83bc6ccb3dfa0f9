#pragma once

#include "KestrinShared/Models/FriendStatus.h"
#include "KestrinShared/Models/User.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One friendship as seen from the user `userId`. Identified by `id`; fixed
// once built. Dates travel as ISO 8601 text.
class Friend
{
public:
    Friend(QString id,
           QString userId,
           QString friendId,
           FriendStatus status,
           QDateTime createdAt,
           std::optional<QDateTime> updatedAt,
           QString initiatedBy,
           std::optional<User> friendUser);

    // Throws DecodingError for a missing required key, a wrong type, a status
    // other than the three wire texts, or a date text that does not parse.
    static Friend fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &id() const noexcept { return m_id; }
    const QString &userId() const noexcept { return m_userId; }
    // The other user.
    const QString &friendId() const noexcept { return m_friendId; }
    FriendStatus status() const noexcept { return m_status; }
    const QDateTime &createdAt() const noexcept { return m_createdAt; }
    const std::optional<QDateTime> &updatedAt() const noexcept { return m_updatedAt; }
    // User id of the one who sent the request.
    const QString &initiatedBy() const noexcept { return m_initiatedBy; }
    // The other user's profile, when the backend joined it in.
    const std::optional<User> &friendUser() const noexcept { return m_friendUser; }

    bool isPending() const noexcept { return m_status == FriendStatus::Pending; }
    bool isAccepted() const noexcept { return m_status == FriendStatus::Accepted; }
    bool isBlocked() const noexcept { return m_status == FriendStatus::Blocked; }
    // The other user sent the request (exact, case-sensitive id comparison).
    bool isIncoming() const { return m_initiatedBy != m_userId; }

    bool operator==(const Friend &other) const = default;

private:
    QString m_id;
    QString m_userId;
    QString m_friendId;
    FriendStatus m_status;
    QDateTime m_createdAt;
    std::optional<QDateTime> m_updatedAt;
    QString m_initiatedBy;
    std::optional<User> m_friendUser;
};
