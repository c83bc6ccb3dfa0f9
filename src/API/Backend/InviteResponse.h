#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The backend's answer to an invitation. A declined invitation is still a
// decodable reply: `success` false, usually with `error`.
struct InviteResponse
{
    // The invited person as a member of the chat; every field is required.
    struct MemberInfo
    {
        QString userId;
        QString name;
        QString email;
        QString role;

        static MemberInfo fromJson(const QJsonValue &value);
        QJsonObject toJson() const;
    };

    bool success = false;
    // The chat the invitation went to; the backend may have opened it for this.
    std::optional<QString> chatId;
    std::optional<MemberInfo> member;
    std::optional<QString> error;

    static InviteResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
