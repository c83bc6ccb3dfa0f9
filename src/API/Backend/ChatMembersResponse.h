#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The backend's list of the members of one chat: {"members": [...]}. One
// member that fails to decode fails the whole reply.
struct ChatMembersResponse
{
    // One member of the chat as the backend describes it.
    struct MemberData
    {
        QString userId;
        QString role;
        // The backend's timestamp text, kept as sent.
        QString createdAt;
        QString name;
        QString email;
        std::optional<QString> avatarUrl;
        std::optional<QString> status;

        static MemberData fromJson(const QJsonValue &value);
        QJsonObject toJson() const;
    };

    QList<MemberData> members;

    static ChatMembersResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
