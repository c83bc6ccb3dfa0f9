#pragma once

#include <QString>

#include <optional>

class User;

// The five display fields of a profile, as the settings screens show them.
struct UserDetails
{
    std::optional<QString> name;
    std::optional<QString> username;
    std::optional<QString> bio;
    std::optional<QString> website;
    std::optional<QString> avatarUrl;

    static UserDetails fromUser(const User &user);

    bool operator==(const UserDetails &other) const = default;
};
