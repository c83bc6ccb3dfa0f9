#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One stored memory of a user. Unlike the other records its JSON keys are
// camel case ("userId", "createdAt"). Identified by `id`; fixed once built.
class Memory
{
public:
    Memory(QString id, QString userId, QString content, std::optional<QDateTime> createdAt);

    // Throws DecodingError for a missing required key, a wrong type or a
    // "createdAt" text that is not an ISO 8601 date-time.
    static Memory fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &id() const noexcept { return m_id; }
    // Owner of the memory.
    const QString &userId() const noexcept { return m_userId; }
    // The remembered text.
    const QString &content() const noexcept { return m_content; }
    const std::optional<QDateTime> &createdAt() const noexcept { return m_createdAt; }

    bool operator==(const Memory &other) const = default;

private:
    QString m_id;
    QString m_userId;
    QString m_content;
    std::optional<QDateTime> m_createdAt;
};
