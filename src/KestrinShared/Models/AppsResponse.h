#pragma once

#include "KestrinShared/Models/AppItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// The backend's reply to the app list: {"apps": [...]}. One app that fails
// to decode fails the whole reply.
class AppsResponse
{
public:
    explicit AppsResponse(QList<AppItem> apps);

    const QList<AppItem> &apps() const noexcept { return m_apps; }

    static AppsResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

private:
    QList<AppItem> m_apps;
};
