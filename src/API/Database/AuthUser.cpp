/*
 * Reads and writes the signed-in user's JSON form on the same two keys. JsonReader pulls "id" and
 * "email" out of a value, and JsonWriter puts them back, so toJson and fromJson mirror each other.
 */
#include "API/Database/AuthUser.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

AuthUser::AuthUser(QString id, std::optional<QString> email)
    : m_id(std::move(id))
    , m_email(std::move(email))
{
}

AuthUser AuthUser::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("id"_L1);
    std::optional<QString> email = reader.optionalString("email"_L1);
    return AuthUser(std::move(id), std::move(email));
}

QJsonObject AuthUser::toJson() const
{
    JsonWriter writer;
    // setIfPresent leaves "email" out when m_email is empty, which matches optionalString on the
    // reading side.
    writer.set("id"_L1, m_id).setIfPresent("email"_L1, m_email);
    return writer.object();
}
