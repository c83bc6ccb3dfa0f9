#pragma once

#include <QString>

#include <optional>

// The program's data folder holds the pairing secret, the browser
// extension's paired copy and the stored session: only its owner may enter
// it. Checked once at start, before anything is written there.
class DataFolder
{
public:
    // The data folder of this user.
    static QString path();

    // Makes `folder` (mode 0700) when it is missing, and tightens it to 0700
    // when others may enter it. The reason when it cannot be used: it is not
    // a folder, belongs to another user, or cannot be made or tightened.
    static std::optional<QString> makePrivate(const QString &folder);
};
