#pragma once

#include <QJsonObject>
#include <QJsonValue>

// Stands for a reply whose content does not matter: any JSON value decodes.
class EmptyResponse
{
public:
    static EmptyResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
