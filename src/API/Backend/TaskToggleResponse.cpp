/*
 * Converts the toggle reply between JSON and TaskToggleResponse. fromJson reads success, message
 * and new_status with required readers, and toJson writes the same three keys back. A decoded
 * reply therefore re-encodes to an object with exactly those keys.
 */
#include "API/Backend/TaskToggleResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

TaskToggleResponse::TaskToggleResponse(bool success, QString message, QString newStatus)
    : m_success(success)
    , m_message(std::move(message))
    , m_newStatus(std::move(newStatus))
{
}

TaskToggleResponse TaskToggleResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // All three fields are read as required, so an absent message or status is never filled with a
    // default.
    const bool success = reader.requiredBool("success"_L1);
    QString message = reader.requiredString("message"_L1);
    QString newStatus = reader.requiredString("new_status"_L1);
    return TaskToggleResponse(success, std::move(message), std::move(newStatus));
}

QJsonObject TaskToggleResponse::toJson() const
{
    return JsonWriter()
        .set("success"_L1, m_success)
        .set("message"_L1, m_message)
        .set("new_status"_L1, m_newStatus)
        .object();
}
