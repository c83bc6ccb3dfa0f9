/*
 * Holds one status id and its shown name, read from and written to a JSON object with the keys
 * "id" and "displayName".
 */
#include "Features/Tasks/StatusConfig.h"

#include "KestrinShared/Json/JsonReader.h"

using namespace Qt::StringLiterals;

StatusConfig::StatusConfig(QString id, QString displayName)
    : m_id(std::move(id))
    , m_displayName(std::move(displayName))
{
}

StatusConfig StatusConfig::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    return StatusConfig(reader.requiredString("id"_L1), reader.requiredString("displayName"_L1));
}

QJsonObject StatusConfig::toJson() const
{
    return QJsonObject{{u"id"_s, m_id}, {u"displayName"_s, m_displayName}};
}
