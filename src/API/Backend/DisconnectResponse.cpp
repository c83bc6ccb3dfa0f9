/*
 * Maps the backend's disconnect reply to and from a JSON object holding the single required
 * "success" boolean.
 */
#include "API/Backend/DisconnectResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

DisconnectResponse::DisconnectResponse(bool success)
    : m_success(success)
{
}

DisconnectResponse DisconnectResponse::fromJson(const QJsonValue &value)
{
    return DisconnectResponse(JsonReader(value).requiredBool("success"_L1));
}

QJsonObject DisconnectResponse::toJson() const
{
    return JsonWriter().set("success"_L1, m_success).object();
}
