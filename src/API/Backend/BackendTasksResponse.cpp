/*
 * Wraps the user's task list as the "tasks" array. fromJson decodes each element as a TaskItem,
 * and toJson writes the list back under the same key.
 */
#include "API/Backend/BackendTasksResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

BackendTasksResponse::BackendTasksResponse(QList<TaskItem> tasks)
    : m_tasks(std::move(tasks))
{
}

BackendTasksResponse BackendTasksResponse::fromJson(const QJsonValue &value)
{
    return BackendTasksResponse(JsonReader(value).requiredList<TaskItem>("tasks"_L1));
}

QJsonObject BackendTasksResponse::toJson() const
{
    return JsonWriter().set("tasks"_L1, JsonWriter::toJsonValue(m_tasks)).object();
}
