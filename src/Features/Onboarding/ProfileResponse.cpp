/*
 * Converts the profile read's JSON into ProfileResponse and back, and reads the reply envelope
 * around it. JsonReader fills each optional field from the key of the same name, and JsonWriter
 * writes only the fields that hold a value.
 */
#include "Features/Onboarding/ProfileResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ProfileResponse ProfileResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // The values are given in the struct's declaration order, because brace initialisation of the
    // aggregate is positional; a reordered field would silently swap keys.
    return ProfileResponse{reader.optionalString("user_id"_L1), reader.optionalString("email"_L1),
                           reader.optionalString("name"_L1),    reader.optionalString("username"_L1),
                           reader.optionalString("bio"_L1),     reader.optionalString("company"_L1),
                           reader.optionalString("website"_L1)};
}

QJsonObject ProfileResponse::toJson() const
{
    // Absent fields are skipped rather than written as null, so the object holds only the keys
    // that were read or set.
    return JsonWriter()
        .setIfPresent("user_id"_L1, userId)
        .setIfPresent("email"_L1, email)
        .setIfPresent("name"_L1, name)
        .setIfPresent("username"_L1, username)
        .setIfPresent("bio"_L1, bio)
        .setIfPresent("company"_L1, company)
        .setIfPresent("website"_L1, website)
        .object();
}

BackendProfileResponse BackendProfileResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // The nested "profile" is read as an optional ProfileResponse, while "success" is read as a
    // required bool.
    return BackendProfileResponse{reader.requiredBool("success"_L1), reader.optional<ProfileResponse>("profile"_L1)};
}
