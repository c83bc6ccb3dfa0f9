#pragma once

#include <QJsonObject>
#include <QJsonValue>

// The reply of a request whose body does not matter; the core never reads it.
struct EmptyBackendResponse
{
    static constexpr bool readsBody = false;

    static EmptyBackendResponse fromJson(const QJsonValue &) { return {}; }
    QJsonObject toJson() const { return {}; }
};
