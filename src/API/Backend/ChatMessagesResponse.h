#pragma once

#include "KestrinShared/Models/ChatMessage.h"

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
    QJsonObject toJson() const;
};
