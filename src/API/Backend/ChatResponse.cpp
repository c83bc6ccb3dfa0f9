/*
 * Maps the sent-message reply's optional chat_id to and from JSON; the key is written only when it
 * is present.
 */
#include "API/Backend/ChatResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ChatResponse ChatResponse::fromJson(const QJsonValue &value)
{
    return ChatResponse{JsonReader(value).optionalString("chat_id"_L1)};
}

QJsonObject ChatResponse::toJson() const
{
    return JsonWriter().setIfPresent("chat_id"_L1, chatId).object();
}
