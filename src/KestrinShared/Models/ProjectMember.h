#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One person's membership of one project. Identified by `id`. The e-mail,
// name and status may be filled in after construction.
class ProjectMember
{
public:
    ProjectMember(QString id,
                  QString userId,
                  QString projectId,
                  QString role,
                  std::optional<QDateTime> createdAt,
                  std::optional<QString> email,
                  std::optional<QString> name,
                  std::optional<QString> status);

    // The backend sends the member's e-mail and name either on the member
    // itself or inside the joined "users" / "user_profile" objects; each field
    // takes the first value present in that order. Throws DecodingError for a
    // missing required key or a wrong type, also inside a nested object that
    // is consulted. A date text that does not parse leaves the date empty.
    static ProjectMember fromJson(const QJsonValue &value);
    // Writes the member's own keys only (never the nested user objects); the
    // date as ISO 8601 text so that it reads back.
    QJsonObject toJson() const;

    const QString &id() const noexcept { return m_id; }
    const QString &userId() const noexcept { return m_userId; }
    const QString &projectId() const noexcept { return m_projectId; }
    // Role name as the backend sends it, for example "owner" or "member".
    const QString &role() const noexcept { return m_role; }
    const std::optional<QDateTime> &createdAt() const noexcept { return m_createdAt; }
    const std::optional<QString> &email() const noexcept { return m_email; }
    const std::optional<QString> &name() const noexcept { return m_name; }
    // Membership state as the backend sends it, for example "pending".
    const std::optional<QString> &status() const noexcept { return m_status; }

    void setEmail(std::optional<QString> email) { m_email = std::move(email); }
    void setName(std::optional<QString> name) { m_name = std::move(name); }
    void setStatus(std::optional<QString> status) { m_status = std::move(status); }

private:
    QString m_id;
    QString m_userId;
    QString m_projectId;
    QString m_role;
    std::optional<QDateTime> m_createdAt;
    std::optional<QString> m_email;
    std::optional<QString> m_name;
    std::optional<QString> m_status;
};
