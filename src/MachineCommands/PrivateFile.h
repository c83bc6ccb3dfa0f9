#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files only their owner may read: the bridge's pairing secret and the
// extension settings that carry it.
class PrivateFile
{
public:
    // Makes `folder` (and what is missing above it) and limits it to its
    // owner; the reason when that fails.
    static std::optional<QString> makeFolder(const QString &folder);
    // Replaces `path` in one step with a file of mode 0600 holding `bytes`;
    // the reason when that fails. The bytes are never readable by others,
    // not even while being written.
    static std::optional<QString> write(const QString &path, const QByteArray &bytes);
};
