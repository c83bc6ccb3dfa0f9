/*
 * Converts the backend's username-availability reply between JSON and AvailabilityResponse through
 * the single "available" key.
 */
#include "API/Backend/AvailabilityResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

AvailabilityResponse::AvailabilityResponse(bool available)
    : m_available(available)
{
}

AvailabilityResponse AvailabilityResponse::fromJson(const QJsonValue &value)
{
    // The reply's only field; nothing else in the object is read.
    return AvailabilityResponse(JsonReader(value).requiredBool("available"_L1));
}

QJsonObject AvailabilityResponse::toJson() const
{
    return JsonWriter().set("available"_L1, m_available).object();
}
