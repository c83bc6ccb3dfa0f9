/*
 * Decodes and encodes the backend's reply to a connect request. fromJson reads the redirect URL
 * and the app name as required strings and the connection id as optional; toJson writes the same
 * three keys back, with the connection id going through setIfPresent.
 */
#include "API/Backend/ConnectResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ConnectResponse::ConnectResponse(QString redirectUrl, std::optional<QString> connectionId, QString appName)
    : m_redirectUrl(std::move(redirectUrl))
    , m_connectionId(std::move(connectionId))
    , m_appName(std::move(appName))
{
}

ConnectResponse ConnectResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString redirectUrl = reader.requiredString("redirect_url"_L1);
    std::optional<QString> connectionId = reader.optionalString("connection_id"_L1);
    QString appName = reader.requiredString("app_name"_L1);
    return ConnectResponse(std::move(redirectUrl), std::move(connectionId), std::move(appName));
}

QJsonObject ConnectResponse::toJson() const
{
    // These are the keys fromJson reads, so the output of toJson can be read again by fromJson.
    return JsonWriter()
        .set("redirect_url"_L1, m_redirectUrl)
        .setIfPresent("connection_id"_L1, m_connectionId)
        .set("app_name"_L1, m_appName)
        .object();
}
