#pragma once

#include "MachineCommands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QString>

// Runs one shell command text with bash and captures what it prints.
// Keeps nothing between calls, so one instance may run several commands at once.
class BashExecutor
{
public:
    // `shell` is the interpreter that gets "-c" and the command text.
    explicit BashExecutor(QString shell = QStringLiteral("/bin/bash"));

    // Completes when the process has ended, however long that takes; never throws.
    // Success means exit status 0. Output and error are the process's standard
    // output and standard error, each dropped when it is not valid UTF-8.
    QCoro::Task<CommandResult> execute(QString command) const;

private:
    QString m_shell;
};
