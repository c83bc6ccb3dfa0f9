#pragma once

#include "MachineCommands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QString>

// Reads, writes and replaces text files for the agent's file commands. The
// disk work runs on the worker pool; the calling thread only awaits it. Keeps
// nothing between calls, so several operations may run at once.
//
// Paths may start with "~" or "~user". The messages of a result name the path
// as the caller gave it, tilde and all. No operation throws: every failure is
// a result with `success` false and the reason in `error`.
class FileOperations
{
public:
    // The file's text, which must be UTF-8.
    QCoro::Task<CommandResult> readFile(QString path) const;
    // Creates or replaces the file in one step, creating missing folders.
    QCoro::Task<CommandResult> writeFile(QString path, QString content) const;
    // Replaces an existing file while a backup copy beside it guards the old
    // text; a missing file is written as by writeFile().
    QCoro::Task<CommandResult> updateFile(QString path, QString newContent) const;

    // A leading "~" becomes the home folder and "~user" that user's home
    // folder; any other path, or an unknown user, comes back unchanged.
    static QString expandTilde(const QString &path);
};
