/*
 * Converts the memory-list reply between JSON and BackendMemoryResponse, keeping the "success"
 * flag and the list of memories under their own keys.
 */
#include "API/Backend/BackendMemoryResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

BackendMemoryResponse::BackendMemoryResponse(bool success, QList<BackendMemory> memories)
    : m_success(success)
    , m_memories(std::move(memories))
{
}

BackendMemoryResponse BackendMemoryResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Read into a local first so that "success" is read before "memories", whatever order the
    // constructor's arguments are evaluated in.
    const bool success = reader.requiredBool("success"_L1);
    return BackendMemoryResponse(success, reader.requiredList<BackendMemory>("memories"_L1));
}

QJsonObject BackendMemoryResponse::toJson() const
{
    return JsonWriter()
        .set("success"_L1, m_success)
        .set("memories"_L1, JsonWriter::toJsonValue(m_memories))
        .object();
}
