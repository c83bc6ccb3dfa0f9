/*
 * Converts chats between the backend's JSON and Chat. fromJson requires only chat_id and leaves
 * each other member empty when the reader gives none. toJson always writes chat_id and writes
 * every other member only when it holds a value. Equality compares every member except the task
 * id.
 */
#include "KestrinShared/Models/Chat.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

// Stands in for a member with no value, so a chat decoded without a title prints "title: nil".
QString orNil(const std::optional<QString> &text)
{
    return text.value_or(u"nil"_s);
}

} // namespace

// createdAt is copied here and moved only into m_updatedAt. Members start in their declared order,
// m_createdAt before m_updatedAt, so the copy is made before the move empties the text.
Chat::Chat(QString id, QString userId, QString name, QString createdAt,
           std::optional<QString> taskId)
    : m_chatId(std::move(id))
    , m_createdAt(createdAt)
    , m_userId(std::move(userId))
    , m_isDeleted(false)
    , m_taskId(std::move(taskId))
    , m_title(std::move(name))
    , m_updatedAt(std::move(createdAt))
    , m_isGroupChat(false)
{
}

QString Chat::description() const
{
    // Only m_chatId is always set; each other member goes through orNil.
    return u"Chat(id: "_s + m_chatId + u", userId: "_s + orNil(m_userId) + u", title: "_s
        + orNil(m_title) + u", createdAt: "_s + orNil(m_createdAt) + u')';
}

Chat Chat::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // The private default constructor starts every optional member empty, so each key the reader
    // does not find stays empty.
    Chat chat;
    chat.m_chatId = reader.requiredString("chat_id"_L1);
    chat.m_createdAt = reader.optionalString("created_at"_L1);
    chat.m_userId = reader.optionalString("user_id"_L1);
    chat.m_isDeleted = reader.optionalBool("is_deleted"_L1);
    chat.m_taskId = reader.optionalString("task_id"_L1);
    chat.m_title = reader.optionalString("title"_L1);
    chat.m_updatedAt = reader.optionalString("updated_at"_L1);
    chat.m_isGroupChat = reader.optionalBool("is_group_chat"_L1);
    return chat;
}

QJsonObject Chat::toJson() const
{
    JsonWriter writer;
    writer.set("chat_id"_L1, m_chatId)
        .setIfPresent("created_at"_L1, m_createdAt)
        .setIfPresent("user_id"_L1, m_userId)
        .setIfPresent("is_deleted"_L1, m_isDeleted)
        .setIfPresent("task_id"_L1, m_taskId)
        .setIfPresent("title"_L1, m_title)
        .setIfPresent("updated_at"_L1, m_updatedAt)
        .setIfPresent("is_group_chat"_L1, m_isGroupChat);
    return writer.object();
}

bool Chat::operator==(const Chat &other) const
{
    return m_chatId == other.m_chatId && m_userId == other.m_userId && m_title == other.m_title
        && m_createdAt == other.m_createdAt && m_updatedAt == other.m_updatedAt
        && m_isDeleted == other.m_isDeleted && m_isGroupChat == other.m_isGroupChat;
}
