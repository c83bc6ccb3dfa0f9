#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The backend's answer to a sent message: the chat it landed in, which is
// new when the message named none.
struct ChatResponse
{
    std::optional<QString> chatId;

    static ChatResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
