#pragma once

#include "API/Database/AnyCodable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

// One stored activity as the backend's activity log returns it. The
// accessors carry the backend's key names.
class ActivityItem
{
public:
    using Metadata = QMap<QString, AnyCodable>;

    ActivityItem(QString activity_id, QString user_id, QString activity_type, std::optional<QString> description,
                 std::optional<Metadata> metadata, QString created_at);

    // "metadata" may be missing; when present it must be an object, whose
    // members holding null (at any depth) are skipped. No member left means
    // no metadata.
    static ActivityItem fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &activity_id() const noexcept { return m_activity_id; }
    const QString &user_id() const noexcept { return m_user_id; }
    const QString &activity_type() const noexcept { return m_activity_type; }
    const std::optional<QString> &description() const noexcept { return m_description; }
    const std::optional<Metadata> &metadata() const noexcept { return m_metadata; }
    // As the backend wrote it; not read as a date.
    const QString &created_at() const noexcept { return m_created_at; }

    bool operator==(const ActivityItem &other) const = default;

private:
    QString m_activity_id;
    QString m_user_id;
    QString m_activity_type;
    std::optional<QString> m_description;
    std::optional<Metadata> m_metadata;
    QString m_created_at;
};
