#pragma once

#include "KestrinShared/Models/User.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// The backend's reply to a profile read: {"success": bool, "profile": {...}}.
// A profile that is there but not a valid profile fails the whole reply.
class BackendUserResponse
{
public:
    BackendUserResponse(bool success, std::optional<User> profile);

    static BackendUserResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool success() const noexcept { return m_success; }
    const std::optional<User> &profile() const noexcept { return m_profile; }

    bool operator==(const BackendUserResponse &other) const = default;

private:
    bool m_success;
    std::optional<User> m_profile;
};
