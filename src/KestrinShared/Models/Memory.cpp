/*
 * Reads and writes a Memory in camel-case JSON. id, userId and content are required strings.
 * createdAt is parsed by Iso8601Date::readOptional and written back with Iso8601Date::format only
 * when present, so its output text comes from the formatter, not from the input.
 */
#include "KestrinShared/Models/Memory.h"

#include "KestrinShared/Json/Iso8601Date.h"
#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

Memory::Memory(QString id, QString userId, QString content, std::optional<QDateTime> createdAt)
    : m_id(std::move(id))
    , m_userId(std::move(userId))
    , m_content(std::move(content))
    , m_createdAt(std::move(createdAt))
{
}

Memory Memory::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("id"_L1);
    QString userId = reader.requiredString("userId"_L1);
    QString content = reader.requiredString("content"_L1);
    std::optional<QDateTime> createdAt = Iso8601Date::readOptional(reader, "createdAt"_L1);
    return Memory(std::move(id), std::move(userId), std::move(content), std::move(createdAt));
}

QJsonObject Memory::toJson() const
{
    JsonWriter writer;
    writer.set("id"_L1, m_id).set("userId"_L1, m_userId).set("content"_L1, m_content);
    // An absent date yields no "createdAt" key at all, never a null or an empty string.
    if (m_createdAt)
        writer.set("createdAt"_L1, Iso8601Date::format(*m_createdAt));
    return writer.object();
}
