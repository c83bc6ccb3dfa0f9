#pragma once

#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Carries out "chrome_execute": hands a script to the local browser bridge,
// from which the companion extension takes it on its next poll. It does not
// wait for the script to run; the script's own result comes back later
// through the bridge's responseReceived signal.
class BrowserExecutor
{
public:
    explicit BrowserExecutor(BrowserServer &server = BrowserServer::shared());

    // Queues `code` for the browser, by a direct call into the bridge, and
    // tells how the bridge took it. Never throws. Runs on the bridge's
    // thread; the executor must outlive the returned task.
    QCoro::Task<CommandResult> executeBrowserCode(QString code, QString chatId, std::optional<QString> commandId,
                                                  std::optional<QString> toolUseId) const;

    // What the user is told when no extension has connected to the bridge.
    static QString rejectionText(bool polling);
    // What the user is told when the bridge itself refuses the command.
    static QString notConnectedHelpText();

    // Where the user loads the extension from: this user's paired copy.
    static QString extensionFolderPath();

private:
    BrowserServer &m_server;
};
