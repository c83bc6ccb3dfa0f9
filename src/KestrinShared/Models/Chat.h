#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A chat as the backend lists it. Every member but the id may be missing.
class Chat
{
public:
    // A chat made on this side: never deleted, not a group chat, and not yet
    // updated, so its update time is its creation time.
    Chat(QString id, QString userId, QString name, QString createdAt,
         std::optional<QString> taskId);

    const QString &id() const noexcept { return m_chatId; }
    const QString &chatId() const noexcept { return m_chatId; }
    const std::optional<QString> &createdAt() const noexcept { return m_createdAt; }
    const std::optional<QString> &userId() const noexcept { return m_userId; }
    const std::optional<bool> &isDeleted() const noexcept { return m_isDeleted; }
    const std::optional<QString> &taskId() const noexcept { return m_taskId; }
    const std::optional<QString> &title() const noexcept { return m_title; }
    const std::optional<QString> &updatedAt() const noexcept { return m_updatedAt; }
    const std::optional<bool> &isGroupChat() const noexcept { return m_isGroupChat; }

    // "Chat(id: …, userId: …, title: …, createdAt: …)", "nil" for a missing member.
    QString description() const;

    static Chat fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // The linked task is bookkeeping, not part of what makes two chats the same.
    bool operator==(const Chat &other) const;

private:
    Chat() = default;

    QString m_chatId;
    std::optional<QString> m_createdAt;
    std::optional<QString> m_userId;
    std::optional<bool> m_isDeleted;
    std::optional<QString> m_taskId;
    std::optional<QString> m_title;
    std::optional<QString> m_updatedAt;
    std::optional<bool> m_isGroupChat;
};
