/*
 * Converts the app list reply between JSON and an AppsResponse.
 */
#include "KestrinShared/Models/AppsResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

AppsResponse::AppsResponse(QList<AppItem> apps)
    : m_apps(std::move(apps))
{
}

AppsResponse AppsResponse::fromJson(const QJsonValue &value)
{
    // Each element goes through AppItem::fromJson.
    return AppsResponse(JsonReader(value).requiredList<AppItem>("apps"_L1));
}

QJsonObject AppsResponse::toJson() const
{
    // toJsonValue builds the array from each AppItem's own toJson.
    return JsonWriter().set("apps"_L1, JsonWriter::toJsonValue(m_apps)).object();
}
