/*
 * Converts one backend memory between JSON and BackendMemory, using the keys "memory_id" and
 * "content" in both directions.
 */
#include "API/Backend/BackendMemory.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

BackendMemory::BackendMemory(QString memoryId, QString content)
    : m_memoryId(std::move(memoryId))
    , m_content(std::move(content))
{
}

BackendMemory BackendMemory::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Read into a local first so that "memory_id" is read before "content"; the order in which
    // constructor arguments are evaluated is unspecified.
    QString memoryId = reader.requiredString("memory_id"_L1);
    return BackendMemory(std::move(memoryId), reader.requiredString("content"_L1));
}

QJsonObject BackendMemory::toJson() const
{
    return JsonWriter().set("memory_id"_L1, m_memoryId).set("content"_L1, m_content).object();
}
