/*
 * Decodes a chat's stored history in two ways: fromJson from a parsed document, and fromJsonText
 * by one pass over the raw text. decode tries the text pass first. When that pass returns nothing,
 * decode parses the body through JsonDocumentReader and fromJson. toJson writes messages, and
 * error when it is present.
 */
#include "API/Backend/ChatMessagesResponse.h"

#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonTextReader.h"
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

ChatMessagesResponse ChatMessagesResponse::decode(const QByteArray &body)
{
    // An empty result here is not a failure; the same body is read again the slower way.
    if (std::optional<ChatMessagesResponse> read = fromJsonText(body))
        return *std::move(read);
    return JsonDocumentReader::decode<ChatMessagesResponse>(body);
}

std::optional<ChatMessagesResponse> ChatMessagesResponse::fromJsonText(const QByteArray &body)
{
    JsonTextReader reader(body);
    if (!reader.enterObject())
        return std::nullopt;
    std::optional<QList<ChatMessage>> messages;
    bool errorSeen = false;
    std::optional<QString> error;
    while (const std::optional<QByteArrayView> key = reader.nextKey()) {
        if (*key == "messages"_ba) {
            // A second "messages" or "error" key ends the text pass instead of choosing one of
            // them.
            if (messages)
                return std::nullopt;
            messages = ChatMessage::listFromJsonText(reader);
            if (!messages)
                return std::nullopt;
        } else if (*key == "error"_ba) {
            if (errorSeen)
                return std::nullopt;
            errorSeen = true;
            // error may be a string or null. Null leaves error empty, and anything else ends the
            // text pass.
            if (reader.peek() == JsonTextReader::Token::String)
                error = reader.readString();
            else if (!reader.readNull())
                return std::nullopt;
        } else if (!reader.skipValue()) {
            return std::nullopt;
        }
    }
    // With no messages, or with text left after the object, the reply goes to the fallback.
    if (!messages || !reader.atEnd())
        return std::nullopt;
    return ChatMessagesResponse{*std::move(messages), std::move(error)};
}

QJsonObject ChatMessagesResponse::toJson() const
{
    return JsonWriter()
        .set("messages"_L1, JsonWriter::toJsonValue(messages))
        .setIfPresent("error"_L1, error)
        .object();
}
