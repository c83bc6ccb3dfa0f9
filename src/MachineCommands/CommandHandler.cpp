#include "MachineCommands/CommandHandler.h"

#include "KestrinShared/Logging/Logger.h"

CommandHandler &CommandHandler::shared()
{
    static CommandHandler instance;
    return instance;
}

CommandHandler::CommandHandler() = default;

QCoro::Task<> CommandHandler::handleMachineCommand(QString command, QJsonObject parameters)
{
    // This build has no local executors yet: the command is refused here,
    // visibly, rather than pretending it ran.
    KLOG_WARNING(Command, QStringLiteral("[RUN_COMMAND] Machine commands are not available in this build; dropped: ")
                              + command + QStringLiteral(" (%1 parameters)").arg(parameters.size()));
    co_return;
}
