#include "API/Backend/ChatMessagesResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ChatMessagesResponse ChatMessagesResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    ChatMessagesResponse response;
    response.messages = reader.requiredList<ChatMessage>("messages"_L1);
    response.error = reader.optionalString("error"_L1);
    return response;
}

QJsonObject ChatMessagesResponse::toJson() const
{
    return JsonWriter()
        .set("messages"_L1, JsonWriter::toJsonValue(messages))
        .setIfPresent("error"_L1, error)
        .object();
}
