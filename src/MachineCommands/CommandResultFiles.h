#pragma once

#include "MachineCommands/CommandResult.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// Keeps every command result as a small JSON file in a private folder.
// The folder is used only when it is a real folder of this user and nobody
// else's to read; each file is new (never a link, never an older file) and
// readable by the user alone. The folder is held open from the start, so
// results keep going into that very folder even if its path is later made
// to name another one. Copies share the open folder.
class CommandResultFiles
{
public:
    static inline const QString defaultFolder = QStringLiteral("/tmp/kestrin_commands");

    // Prepares `preferredFolder`, or a folder under the user's runtime
    // folder when that one cannot be used safely.
    explicit CommandResultFiles(QString preferredFolder = defaultFolder);

    // The folder in use; empty when no safe folder could be made.
    const QString &folder() const noexcept { return m_folder; }

    // Writes one result into the folder opened at the start and returns the
    // file's path; nothing (after an error line) when it cannot be written.
    // Blocks on the disk: call it off the main thread.
    std::optional<QString> store(const QString &command, const CommandResult &result,
                                 const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    // The command name as it may appear in a file name.
    static QString fileNamePart(const QString &command);
    // Makes `path` a private folder of this user, or says why it cannot be one.
    static std::optional<QString> preparePrivateFolder(const QString &path);

private:
    // The open folder; closed when the last copy goes.
    class OpenFolder;
    static std::shared_ptr<const OpenFolder> openPrivateFolder(const QString &path, QString &problem);

    QString m_folder;
    std::shared_ptr<const OpenFolder> m_openFolder;
};
