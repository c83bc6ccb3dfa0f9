/*
 * Declares the tool-call event body: four texts fixed at construction, read-only accessors, JSON
 * conversion, and equality that compares every field.
 */
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The body of a tool-call event: which tool the agent called.
class ToolUse
{
public:
    ToolUse(QString id, QString eventId, QString toolName, QString createdAt);

    const QString &id() const noexcept { return m_id; }
    const QString &eventId() const noexcept { return m_eventId; }
    const QString &toolName() const noexcept { return m_toolName; }
    const QString &createdAt() const noexcept { return m_createdAt; }

    static ToolUse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // Defaulted, so two calls are equal only when all four texts match.
    bool operator==(const ToolUse &other) const = default;

private:
    QString m_id;
    QString m_eventId;
    QString m_toolName;
    QString m_createdAt;
};
