#include "KestrinShared/Models/EmptyResponse.h"

EmptyResponse EmptyResponse::fromJson(const QJsonValue &value)
{
    Q_UNUSED(value); // the content is deliberately not read
    return {};
}

QJsonObject EmptyResponse::toJson() const
{
    return {};
}
