#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One context entry of a user as the backend returns it.
class UserContextResponse
{
public:
    UserContextResponse(QString contextId, QString context, std::optional<QString> type,
                        std::optional<QString> userId);

    static UserContextResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &contextId() const noexcept { return m_contextId; }
    const QString &context() const noexcept { return m_context; }
    // Kind of context, as the backend names it.
    const std::optional<QString> &type() const noexcept { return m_type; }
    const std::optional<QString> &userId() const noexcept { return m_userId; }

private:
    QString m_contextId;
    QString m_context;
    std::optional<QString> m_type;
    std::optional<QString> m_userId;
};
