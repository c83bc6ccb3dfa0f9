/*
 * Encodes and decodes the add-member reply as a single "message" string, read through JsonReader's
 * requiredString.
 */
#include "API/Backend/AddMemberResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

AddMemberResponse::AddMemberResponse(QString message)
    : m_message(std::move(message))
{
}

AddMemberResponse AddMemberResponse::fromJson(const QJsonValue &value)
{
    return AddMemberResponse(JsonReader(value).requiredString("message"_L1));
}

QJsonObject AddMemberResponse::toJson() const
{
    return JsonWriter().set("message"_L1, m_message).object();
}
