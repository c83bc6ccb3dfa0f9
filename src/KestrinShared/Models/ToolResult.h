#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The body of a tool-result event: what the tool call identified by
// `toolUseId` returned, and whether it succeeded.
class ToolResult
{
public:
    ToolResult(QString id, QString eventId, QString toolUseId, QString content, QString status);

    const QString &id() const noexcept { return m_id; }
    const QString &eventId() const noexcept { return m_eventId; }
    const QString &toolUseId() const noexcept { return m_toolUseId; }
    const QString &content() const noexcept { return m_content; }
    const QString &status() const noexcept { return m_status; }

    static ToolResult fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ToolResult &other) const = default;

private:
    QString m_id;
    QString m_eventId;
    QString m_toolUseId;
    QString m_content;
    QString m_status;
};
