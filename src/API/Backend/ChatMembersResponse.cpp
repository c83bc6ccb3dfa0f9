/*
 * Converts a chat's member list between JSON and MemberData values. fromJson reads five fields as
 * required and avatar_url and status as optional. toJson writes the same keys, leaving out the
 * optional ones when they are absent, so the two mirror each other.
 */
#include "API/Backend/ChatMembersResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ChatMembersResponse::MemberData ChatMembersResponse::MemberData::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Fields are filled one statement at a time, so the keys are read in the order listed, with
    // user_id first.
    MemberData member;
    member.userId = reader.requiredString("user_id"_L1);
    member.role = reader.requiredString("role"_L1);
    member.createdAt = reader.requiredString("created_at"_L1);
    member.name = reader.requiredString("name"_L1);
    member.email = reader.requiredString("email"_L1);
    member.avatarUrl = reader.optionalString("avatar_url"_L1);
    member.status = reader.optionalString("status"_L1);
    return member;
}

QJsonObject ChatMembersResponse::MemberData::toJson() const
{
    return JsonWriter()
        .set("user_id"_L1, userId)
        .set("role"_L1, role)
        .set("created_at"_L1, createdAt)
        .set("name"_L1, name)
        .set("email"_L1, email)
        .setIfPresent("avatar_url"_L1, avatarUrl)
        .setIfPresent("status"_L1, status)
        .object();
}

ChatMembersResponse ChatMembersResponse::fromJson(const QJsonValue &value)
{
    // Aggregate initialisation fills the struct's single field from the decoded "members" array.
    return ChatMembersResponse{JsonReader(value).requiredList<MemberData>("members"_L1)};
}

QJsonObject ChatMembersResponse::toJson() const
{
    return JsonWriter().set("members"_L1, JsonWriter::toJsonValue(members)).object();
}
