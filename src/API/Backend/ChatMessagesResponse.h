#pragma once

#include "KestrinShared/Models/ChatMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The stored history of one chat. The backend may add an "error" beside a
// valid list; it is handed on for the caller to read. One message that
// fails to decode fails the whole reply.
struct ChatMessagesResponse
{
    QList<ChatMessage> messages;
    std::optional<QString> error;

    static ChatMessagesResponse fromJson(const QJsonValue &value);
    // The reply's text decoded as fromJson decodes its parsed document, with
    // the same results and the same errors (DecodingError, as
    // JsonDocumentReader throws it), but read straight from the text: a long
    // history costs little more than parsing it. Whatever is unusual in the
    // text sends the whole reply through JsonDocumentReader and fromJson.
    // Touches nothing but its argument, so a worker thread may run it.
    static ChatMessagesResponse decode(const QByteArray &body);
    // decode's reading of the text alone: nothing where it would fall back.
    static std::optional<ChatMessagesResponse> fromJsonText(const QByteArray &body);
    QJsonObject toJson() const;
};
