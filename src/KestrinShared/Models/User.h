#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One person's profile as the backend stores it. Every field may be empty,
// and an empty field stays empty: a missing recording flag is not false.
class User
{
public:
    User(std::optional<qint64> id,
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
         std::optional<bool> allowAudioRecording);

    // Throws DecodingError only for a present, non-null value of the wrong type.
    static User fromJson(const QJsonValue &value);
    // Writes the fields that hold a value; an empty profile gives {}.
    QJsonObject toJson() const;

    // The numeric row id; identity of the profile.
    const std::optional<qint64> &id() const noexcept { return m_id; }
    const std::optional<QString> &userId() const noexcept { return m_userId; }
    const std::optional<QString> &email() const noexcept { return m_email; }
    // Kept as the text the backend sent.
    const std::optional<QString> &createdAt() const noexcept { return m_createdAt; }
    const std::optional<QString> &name() const noexcept { return m_name; }
    const std::optional<QString> &username() const noexcept { return m_username; }
    const std::optional<QString> &bio() const noexcept { return m_bio; }
    const std::optional<QString> &website() const noexcept { return m_website; }
    const std::optional<QString> &avatarUrl() const noexcept { return m_avatarUrl; }
    const std::optional<bool> &dismissed() const noexcept { return m_dismissed; }
    const std::optional<bool> &allowScreenRecording() const noexcept { return m_allowScreenRecording; }
    const std::optional<bool> &allowAudioRecording() const noexcept { return m_allowAudioRecording; }

    // Every field takes part; an empty field equals only an empty field.
    bool operator==(const User &other) const = default;

private:
    std::optional<qint64> m_id;
    std::optional<QString> m_userId;
    std::optional<QString> m_email;
    std::optional<QString> m_createdAt;
    std::optional<QString> m_name;
    std::optional<QString> m_username;
    std::optional<QString> m_bio;
    std::optional<QString> m_website;
    std::optional<QString> m_avatarUrl;
    std::optional<bool> m_dismissed;
    std::optional<bool> m_allowScreenRecording;
    std::optional<bool> m_allowAudioRecording;
};
