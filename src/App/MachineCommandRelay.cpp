/*
 * Runs each machine command that the store announces, delegating it to an injected runner or, when
 * none was given, to the shared command handler. The signal handler starts runCommand and never
 * awaits it, so commands do not wait on one another. Any std::exception that the command raises is
 * caught inside the coroutine and only logged.
 */
#include "App/MachineCommandRelay.h"

#include "AppState/AppState.h"
#include "Foundation/Logging/Logger.h"
#include "MachineCommands/CommandHandler.h"

MachineCommandRelay::MachineCommandRelay(AppState &appState, Runner run, QObject *parent)
    : QObject(parent)
    , m_run(std::move(run))
{
    connect(&appState, &AppState::machineCommandReceived, this,
            [this](const QString &command, const QJsonObject &parameters) {
                KLOG_INFO(Command, QStringLiteral("[RUN_COMMAND] 🤖 Delegating to CommandHandler: ") + command);
                // Not awaited: every command runs on its own, side by side with the others.
                runCommand(command, parameters);
            });
}

QCoro::Task<> MachineCommandRelay::runCommand(QString command, QJsonObject parameters)
{
    try {
        // An empty std::function tests false, so a default-constructed Runner falls through to the
        // shared handler.
        QCoro::Task<> run = m_run ? m_run(std::move(command), std::move(parameters))
                                  : CommandHandler::shared().handleMachineCommand(std::move(command),
                                                                                   std::move(parameters));
        // Exceptions thrown while the command runs surface at this co_await and reach the catch
        // below.
        co_await std::move(run);
    } catch (const std::exception &error) {
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] Command failed: ") + QString::fromUtf8(error.what()));
    }
}
