#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

// The signed-in user as the rest of the program sees it: the account's id
// (a UUID, always in lower case) and its e-mail address when it has one.
class AuthUser
{
public:
    AuthUser() = default;
    AuthUser(QString id, std::optional<QString> email);

    const QString &id() const noexcept { return m_id; }
    const std::optional<QString> &email() const noexcept { return m_email; }

    // Keys "id" (required) and "email" (optional, left out when absent).
    static AuthUser fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AuthUser &other) const = default;

private:
    QString m_id;
    std::optional<QString> m_email;
};

Q_DECLARE_METATYPE(AuthUser)
Q_DECLARE_METATYPE(std::optional<AuthUser>)
