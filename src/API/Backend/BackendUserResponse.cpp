/*
 * Converts the profile-read reply between JSON and a value of a success flag and an optional User,
 * using the keys success and profile in both directions.
 */
#include "API/Backend/BackendUserResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

BackendUserResponse::BackendUserResponse(bool success, std::optional<User> profile)
    : m_success(success)
    , m_profile(std::move(profile))
{
}

BackendUserResponse BackendUserResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Read first, in its own statement, so success is checked before profile.
    const bool success = reader.requiredBool("success"_L1);
    return BackendUserResponse(success, reader.optional<User>("profile"_L1));
}

QJsonObject BackendUserResponse::toJson() const
{
    return JsonWriter().set("success"_L1, m_success).setIfPresent("profile"_L1, m_profile).object();
}
