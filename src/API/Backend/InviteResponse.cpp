/*
 * Decodes and encodes an invitation reply and its nested member. Only "success" is required at the
 * top level; the chat id, member and error may each be missing. A member that is present must
 * carry all four of its strings. Each toJson writes the keys its fromJson reads.
 */
#include "API/Backend/InviteResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

InviteResponse::MemberInfo InviteResponse::MemberInfo::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    MemberInfo member;
    member.userId = reader.requiredString("user_id"_L1);
    member.name = reader.requiredString("name"_L1);
    member.email = reader.requiredString("email"_L1);
    member.role = reader.requiredString("role"_L1);
    return member;
}

QJsonObject InviteResponse::MemberInfo::toJson() const
{
    return JsonWriter()
        .set("user_id"_L1, userId)
        .set("name"_L1, name)
        .set("email"_L1, email)
        .set("role"_L1, role)
        .object();
}

InviteResponse InviteResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    InviteResponse response;
    response.success = reader.requiredBool("success"_L1);
    response.chatId = reader.optionalString("chat_id"_L1);
    response.member = reader.optional<MemberInfo>("member"_L1);
    response.error = reader.optionalString("error"_L1);
    return response;
}

QJsonObject InviteResponse::toJson() const
{
    // Only "success" is written unconditionally; the chat id, member and error go through
    // setIfPresent.
    return JsonWriter()
        .set("success"_L1, success)
        .setIfPresent("chat_id"_L1, chatId)
        .setIfPresent("member"_L1, member)
        .setIfPresent("error"_L1, error)
        .object();
}
