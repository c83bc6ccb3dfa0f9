#pragma once

#include <QString>

// Whether a path names a regular file of this user's, the link itself
// examined, never followed: what folders of ours check before they use or
// remove a file found in them.
class UserOwnedFile
{
public:
    UserOwnedFile() = delete;

    static bool isRegularFile(const QString &path);
};
