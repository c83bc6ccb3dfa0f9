#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The body of a friend request sent by e-mail address.
class FriendRequest
{
public:
    FriendRequest(QString email, std::optional<QString> note);

    static FriendRequest fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // Address of the person asked.
    const QString &email() const noexcept { return m_email; }
    // Message to go with the request.
    const std::optional<QString> &note() const noexcept { return m_note; }

private:
    QString m_email;
    std::optional<QString> m_note;
};
