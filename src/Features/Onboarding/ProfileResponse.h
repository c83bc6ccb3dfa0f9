#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The stored profile as the onboarding flow reads it from "/users/profile";
// every field may be absent.
struct ProfileResponse
{
    std::optional<QString> userId;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> username;
    std::optional<QString> bio;
    std::optional<QString> company;
    std::optional<QString> website;

    static ProfileResponse fromJson(const QJsonValue &value);
    // Absent fields are left out.
    QJsonObject toJson() const;
};

// The reply envelope of the profile read: "success" is required.
struct BackendProfileResponse
{
    bool success = false;
    std::optional<ProfileResponse> profile;

    static BackendProfileResponse fromJson(const QJsonValue &value);
};
