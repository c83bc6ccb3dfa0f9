/*
 * Converts one entry of the backend's app list between its JSON object and an AppItem. fromJson
 * reads the five keys through JsonReader, and toJson writes them back under the same names, so
 * what toJson writes reads back as an equal item.
 */
#include "KestrinShared/Models/AppItem.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

AppItem::AppItem(QString app_id, QString app_name, QString display_name, bool is_connected,
                 std::optional<QString> icon_url)
    : m_app_id(std::move(app_id))
    , m_app_name(std::move(app_name))
    , m_display_name(std::move(display_name))
    , m_icon_url(std::move(icon_url))
    , m_is_connected(is_connected)
{
}

AppItem AppItem::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString appId = reader.requiredString("app_id"_L1);
    QString appName = reader.requiredString("app_name"_L1);
    QString displayName = reader.requiredString("display_name"_L1);
    std::optional<QString> iconUrl = reader.optionalString("icon_url"_L1);
    // No default: a reply that leaves the connection state out is rejected, not guessed.
    const bool isConnected = reader.requiredBool("is_connected"_L1);
    // The constructor takes is_connected before icon_url, the reverse of the order the keys are
    // read in.
    return AppItem(std::move(appId), std::move(appName), std::move(displayName), isConnected,
                   std::move(iconUrl));
}

QJsonObject AppItem::toJson() const
{
    JsonWriter writer;
    // setIfPresent leaves icon_url out entirely when the item has none, rather than writing a
    // null.
    writer.set("app_id"_L1, m_app_id)
        .set("app_name"_L1, m_app_name)
        .set("display_name"_L1, m_display_name)
        .setIfPresent("icon_url"_L1, m_icon_url)
        .set("is_connected"_L1, m_is_connected);
    return writer.object();
}
