#pragma once

#include <QJsonObject>
#include <QJsonValue>

// The backend's reply to removing an app connection
// ("/apps/disconnect/<app_id>"). A false `success` is the backend declining,
// not a failed request.
class DisconnectResponse
{
public:
    explicit DisconnectResponse(bool success);

    static DisconnectResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool success() const noexcept { return m_success; }

private:
    bool m_success;
};
