/*
 * Maps a tool-call event body to and from JSON using four required text keys, where "tool_use_id"
 * feeds the id field. fromJson fails on the first missing or non-text key in read order; toJson
 * writes all four back.
 */
#include "KestrinShared/Models/ToolUse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ToolUse::ToolUse(QString id, QString eventId, QString toolName, QString createdAt)
    : m_id(std::move(id))
    , m_eventId(std::move(eventId))
    , m_toolName(std::move(toolName))
    , m_createdAt(std::move(createdAt))
{
}

ToolUse ToolUse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("tool_use_id"_L1);
    QString eventId = reader.requiredString("event_id"_L1);
    QString toolName = reader.requiredString("tool_name"_L1);
    // The time stays as the text the backend sent and is not parsed.
    QString createdAt = reader.requiredString("created_at"_L1);
    return ToolUse(std::move(id), std::move(eventId), std::move(toolName), std::move(createdAt));
}

QJsonObject ToolUse::toJson() const
{
    JsonWriter writer;
    writer.set("tool_use_id"_L1, m_id)
        .set("event_id"_L1, m_eventId)
        .set("tool_name"_L1, m_toolName)
        .set("created_at"_L1, m_createdAt);
    return writer.object();
}
