/*
 * Maps a tool-result event body to and from JSON using five required text keys, where "result_id"
 * backs the id field. fromJson throws on the first absent or non-text key in the order read.
 * toJson writes all five, so a decoded result writes back under the same keys.
 */
#include "KestrinShared/Models/ToolResult.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ToolResult::ToolResult(QString id, QString eventId, QString toolUseId, QString content,
                       QString status)
    : m_id(std::move(id))
    , m_eventId(std::move(eventId))
    , m_toolUseId(std::move(toolUseId))
    , m_content(std::move(content))
    , m_status(std::move(status))
{
}

ToolResult ToolResult::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("result_id"_L1);
    QString eventId = reader.requiredString("event_id"_L1);
    QString toolUseId = reader.requiredString("tool_use_id"_L1);
    QString content = reader.requiredString("content"_L1);
    // Status stays free text; no set of allowed values is checked here.
    QString status = reader.requiredString("status"_L1);
    return ToolResult(std::move(id), std::move(eventId), std::move(toolUseId), std::move(content),
                      std::move(status));
}

QJsonObject ToolResult::toJson() const
{
    JsonWriter writer;
    writer.set("result_id"_L1, m_id)
        .set("event_id"_L1, m_eventId)
        .set("tool_use_id"_L1, m_toolUseId)
        .set("content"_L1, m_content)
        .set("status"_L1, m_status);
    return writer.object();
}
