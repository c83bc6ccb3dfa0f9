#pragma once

#include <QString>

#include <optional>

// Folders only their owner may enter, such as the one of each meeting.
class PrivateFolder
{
public:
    PrivateFolder() = delete;

    // Makes `path` (and what is missing above it); the last folder is mode
    // 0700 from the moment it exists, and one found open to others is
    // tightened. The reason when that fails, or when something other than
    // the user's own folder is in its place (a link, a file, a folder of
    // another user).
    static std::optional<QString> make(const QString &path);
};
