#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The backend's reply to asking for an app's connection link
// ("/apps/connect/<app_id>").
class ConnectResponse
{
public:
    ConnectResponse(QString redirectUrl, std::optional<QString> connectionId, QString appName);

    static ConnectResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // The link that starts the connection in the browser.
    const QString &redirectUrl() const noexcept { return m_redirectUrl; }
    const std::optional<QString> &connectionId() const noexcept { return m_connectionId; }
    const QString &appName() const noexcept { return m_appName; }

private:
    QString m_redirectUrl;
    std::optional<QString> m_connectionId;
    QString m_appName;
};
