#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A named, shareable group of the user's tasks. Identified by `id`. Only the
// two counts may change after construction; the backend fills them in later.
class Project
{
public:
    Project(QString id,
            QString name,
            std::optional<QString> description,
            bool isShareable,
            QString ownerId,
            std::optional<QDateTime> createdAt,
            std::optional<QDateTime> updatedAt,
            std::optional<qint64> memberCount,
            std::optional<qint64> taskCount);

    // Throws DecodingError for a missing required key or a wrong type. A date
    // text that does not parse leaves its date empty instead. The backend's
    // "status" member is ignored.
    static Project fromJson(const QJsonValue &value);
    // Dates as ISO 8601 text in UTC with whole seconds; never writes "status".
    QJsonObject toJson() const;

    const QString &id() const noexcept { return m_id; }
    const QString &name() const noexcept { return m_name; }
    const std::optional<QString> &description() const noexcept { return m_description; }
    bool isShareable() const noexcept { return m_isShareable; }
    const QString &ownerId() const noexcept { return m_ownerId; }
    const std::optional<QDateTime> &createdAt() const noexcept { return m_createdAt; }
    const std::optional<QDateTime> &updatedAt() const noexcept { return m_updatedAt; }
    const std::optional<qint64> &memberCount() const noexcept { return m_memberCount; }
    const std::optional<qint64> &taskCount() const noexcept { return m_taskCount; }

    void setMemberCount(std::optional<qint64> count) { m_memberCount = count; }
    void setTaskCount(std::optional<qint64> count) { m_taskCount = count; }

    // All fields take part, so a changed selection is noticed even when only
    // a count or a date moved.
    bool operator==(const Project &other) const = default;

private:
    QString m_id;
    QString m_name;
    std::optional<QString> m_description;
    bool m_isShareable;
    QString m_ownerId;
    std::optional<QDateTime> m_createdAt;
    std::optional<QDateTime> m_updatedAt;
    std::optional<qint64> m_memberCount;
    std::optional<qint64> m_taskCount;
};
