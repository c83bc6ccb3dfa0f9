#pragma once

#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// Carries out "chrome_execute": hands a script to the local browser bridge,
// from which the companion extension takes it on its next poll. It does not
// wait for the script to run; the script's own result comes back later
// through the bridge's responseReceived signal.
class BrowserExecutor
{
public:
    explicit BrowserExecutor(BrowserServer &server = BrowserServer::shared());
    // Posts commands to `bridgeUrl` instead of the server's own port, while
    // the connection state is still read from `server`. Lets tests stand a
    // scripted server in for the bridge's HTTP side.
    BrowserExecutor(BrowserServer &server, QUrl bridgeUrl);

    // Queues `code` for the browser and tells how the bridge took it. Never
    // throws. Runs on the bridge's thread (it reads the bridge's connection
    // state directly); the executor must outlive the returned task.
    QCoro::Task<CommandResult> executeBrowserCode(QString code, QString chatId, std::optional<QString> commandId,
                                                  std::optional<QString> toolUseId) const;

    // What the user is told when no extension has connected to the bridge.
    static QString rejectionText(bool polling);
    // What the user is told when the bridge itself refuses the command.
    static QString notConnectedHelpText();

private:
    QUrl commandUrl() const;

    BrowserServer &m_server;
    std::optional<QUrl> m_bridgeUrl;
};
