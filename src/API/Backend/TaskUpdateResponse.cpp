/*
 * Converts the update_task reply between JSON and TaskUpdateResponse. success is required and
 * message is optional; toJson writes message only when it is present, so a reply without one
 * round-trips without the key.
 */
#include "API/Backend/TaskUpdateResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

TaskUpdateResponse::TaskUpdateResponse(bool success, std::optional<QString> message)
    : m_success(success)
    , m_message(std::move(message))
{
}

TaskUpdateResponse TaskUpdateResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    const bool success = reader.requiredBool("success"_L1);
    // An absent message stays nullopt rather than becoming an empty string.
    return TaskUpdateResponse(success, reader.optionalString("message"_L1));
}

QJsonObject TaskUpdateResponse::toJson() const
{
    return JsonWriter().set("success"_L1, m_success).setIfPresent("message"_L1, m_message).object();
}
