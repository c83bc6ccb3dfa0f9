/*
 * Converts a user profile to and from JSON, keeping every field optional in both directions.
 * fromJson reads each key into a local first and then builds the profile; a missing key leaves
 * that field empty. toJson writes only the fields that hold a value, so a decoded profile written
 * back omits the keys it lacked instead of writing false or empty text.
 */
#include "KestrinShared/Models/User.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

// Every field is taken as given; none is required or checked, so an all-empty profile is valid.
User::User(std::optional<qint64> id,
           std::optional<QString> userId,
           std::optional<QString> email,
           std::optional<QString> createdAt,
           std::optional<QString> name,
           std::optional<QString> username,
           std::optional<QString> bio,
           std::optional<QString> website,
           std::optional<QString> avatarUrl,
           std::optional<bool> dismissed,
           std::optional<bool> allowScreenRecording,
           std::optional<bool> allowAudioRecording)
    : m_id(id)
    , m_userId(std::move(userId))
    , m_email(std::move(email))
    , m_createdAt(std::move(createdAt))
    , m_name(std::move(name))
    , m_username(std::move(username))
    , m_bio(std::move(bio))
    , m_website(std::move(website))
    , m_avatarUrl(std::move(avatarUrl))
    , m_dismissed(dismissed)
    , m_allowScreenRecording(allowScreenRecording)
    , m_allowAudioRecording(allowAudioRecording)
{
}

User User::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Arguments are evaluated in an unspecified order; read into locals so the
    // first bad key reported is the first one in key order.
    auto id = reader.optionalInt64("id"_L1);
    auto userId = reader.optionalString("user_id"_L1);
    auto email = reader.optionalString("email"_L1);
    auto createdAt = reader.optionalString("created_at"_L1);
    auto name = reader.optionalString("name"_L1);
    auto username = reader.optionalString("username"_L1);
    auto bio = reader.optionalString("bio"_L1);
    auto website = reader.optionalString("website"_L1);
    auto avatarUrl = reader.optionalString("avatar_url"_L1);
    auto dismissed = reader.optionalBool("dismissed"_L1);
    auto allowScreenRecording = reader.optionalBool("allow_screen_recording"_L1);
    auto allowAudioRecording = reader.optionalBool("allow_audio_recording"_L1);
    // The text locals are moved in, while the id and the flags are cheap to copy.
    return User(id, std::move(userId), std::move(email), std::move(createdAt), std::move(name),
                std::move(username), std::move(bio), std::move(website), std::move(avatarUrl),
                dismissed, allowScreenRecording, allowAudioRecording);
}

QJsonObject User::toJson() const
{
    // The chained setIfPresent calls skip empty fields; for example, a profile with only an email
    // gives {"email": ...}. The keys match those fromJson reads, so a round trip keeps the same
    // fields.
    return JsonWriter()
        .setIfPresent("id"_L1, m_id)
        .setIfPresent("user_id"_L1, m_userId)
        .setIfPresent("email"_L1, m_email)
        .setIfPresent("created_at"_L1, m_createdAt)
        .setIfPresent("name"_L1, m_name)
        .setIfPresent("username"_L1, m_username)
        .setIfPresent("bio"_L1, m_bio)
        .setIfPresent("website"_L1, m_website)
        .setIfPresent("avatar_url"_L1, m_avatarUrl)
        .setIfPresent("dismissed"_L1, m_dismissed)
        .setIfPresent("allow_screen_recording"_L1, m_allowScreenRecording)
        .setIfPresent("allow_audio_recording"_L1, m_allowAudioRecording)
        .object();
}
