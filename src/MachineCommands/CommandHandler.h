#pragma once

#include "MachineCommands/BashExecutor.h"
#include "MachineCommands/BrowserExecutor.h"
#include "MachineCommands/CommandResult.h"
#include "MachineCommands/CommandResultFiles.h"
#include "MachineCommands/FileOperations.h"
#include "MachineCommands/ResponseManager.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

class BrowserServer;
class SupabaseService;
struct BrowserCommandResponse;

// The one entry for the agent's machine commands: checks each command,
// runs it with the matching executor, keeps its result as a file and
// reports it to the backend. A browser script reports later, when the
// extension's answer comes back through the bridge.
class CommandHandler : public QObject
{
    Q_OBJECT

public:
    // What the handler works with; empty members take the program's own.
    struct Setup
    {
        BrowserServer *bridge = nullptr;
        SupabaseService *account = nullptr;
        QString outputDir = CommandResultFiles::defaultFolder;
    };

    static CommandHandler &shared();

    explicit CommandHandler(QObject *parent = nullptr);
    explicit CommandHandler(const Setup &setup, QObject *parent = nullptr);

    // Runs one command; several may run at the same time. Never throws.
    QCoro::Task<> handleMachineCommand(QString command, QJsonObject parameters);
    QCoro::Task<> processMachineCommand(QJsonObject parameters);
    // Keeps `result` as a file; failures are logged.
    QCoro::Task<> storeResult(QString command, CommandResult result);

    // The folder the result files go to; empty when none could be made safely.
    const QString &outputDir() const noexcept { return m_resultFiles.folder(); }

private:
    void onBrowserResponse(const BrowserCommandResponse &response);
    void onExtensionConnectionChanged(bool connected);
    QCoro::Task<> finish(QString command, CommandResult result, QString chatId);
    QCoro::Task<> reportBrowserAnswer(CommandResult result, QString chatId);

    FileOperations m_fileOps;
    BashExecutor m_bashExecutor;
    BrowserExecutor m_browserExecutor;
    ResponseManager m_responseManager;
    CommandResultFiles m_resultFiles;
};
