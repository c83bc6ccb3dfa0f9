/*
 * Converts the task-creation reply between JSON and its value; fromJson and toJson use the same
 * keys, task_id and chat_id.
 */
#include "API/Backend/BackendTaskResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

BackendTaskResponse::BackendTaskResponse(QString taskId, std::optional<QString> chatId)
    : m_taskId(std::move(taskId))
    , m_chatId(std::move(chatId))
{
}

BackendTaskResponse BackendTaskResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // This is its own statement to fix the order: task_id is read before chat_id. As two arguments
    // of one call, their order of evaluation would be unspecified.
    QString taskId = reader.requiredString("task_id"_L1);
    return BackendTaskResponse(std::move(taskId), reader.optionalString("chat_id"_L1));
}

QJsonObject BackendTaskResponse::toJson() const
{
    return JsonWriter().set("task_id"_L1, m_taskId).setIfPresent("chat_id"_L1, m_chatId).object();
}
