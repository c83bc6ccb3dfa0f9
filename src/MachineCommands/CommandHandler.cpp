#include "MachineCommands/CommandHandler.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/SharedInstance.h"
#include "MachineCommands/BrowserCommandResponse.h"
#include "MachineCommands/BrowserResultFormatter.h"
#include "MachineCommands/BrowserServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <utility>

namespace {

std::optional<QString> textParameter(const QJsonObject &parameters, const QString &key)
{
    const QJsonValue value = parameters.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// Parameters carry scripts, command lines, paths and file contents: the
// keys go to the log, the values only at debug level.
QString describeKeys(const QJsonObject &parameters)
{
    return QStringLiteral("keys [") + parameters.keys().join(QStringLiteral(", ")) + u']';
}

QString describe(const QJsonObject &parameters)
{
    return QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact));
}

// An error text may quote a command's standard error or a page's content.
QString describeLength(const std::optional<QString> &error)
{
    return QString::number(error.value_or(QString()).size()) + QStringLiteral(" characters of error");
}

QString idSuffix(const CommandResult &result)
{
    return result.commandId ? QStringLiteral(" (ID: ") + *result.commandId + u')' : QString();
}

void logCompletion(const QString &command, const CommandResult &result)
{
    if (result.success) {
        KLOG_INFO(Command, QStringLiteral("[RUN_COMMAND] ✅ Command ") + command + idSuffix(result)
                               + QStringLiteral(" completed successfully"));
    } else {
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] ❌ Command ") + command + idSuffix(result)
                                + QStringLiteral(" failed (") + describeLength(result.error) + u')');
        KLOG_DEBUG(Command, QStringLiteral("[RUN_COMMAND] Command ") + command + idSuffix(result)
                                + QStringLiteral(" error: ") + result.error.value_or(QStringLiteral("Unknown error")));
    }
}

CommandResult missing(const QString &error, std::optional<QString> toolUseId)
{
    CommandResult result = CommandResult::failed(error);
    result.toolUseId = std::move(toolUseId);
    return result;
}

} // namespace

CommandHandler &CommandHandler::shared()
{
    if (CommandHandler *owned = SharedInstance<CommandHandler>::owned())
        return *owned;
    // Without the shell, owned by the application object, so it goes before
    // the event loop does.
    static QPointer<CommandHandler> instance;
    if (!instance)
        instance = new CommandHandler(QCoreApplication::instance());
    return *instance;
}

CommandHandler::CommandHandler(QObject *parent)
    : CommandHandler(Setup(), parent)
{
}

CommandHandler::CommandHandler(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_browserExecutor(setup.bridge ? *setup.bridge : BrowserServer::shared())
    , m_responseManager(setup.account)
    , m_resultFiles(setup.outputDir)
{
    BrowserServer &bridge = setup.bridge ? *setup.bridge : BrowserServer::shared();
    connect(&bridge, &BrowserServer::responseReceived, this, &CommandHandler::onBrowserResponse);
    connect(&bridge, &BrowserServer::extensionConnectionChanged, this, &CommandHandler::onExtensionConnectionChanged);
}

QCoro::Task<> CommandHandler::handleMachineCommand(QString command, QJsonObject parameters)
{
    parameters.insert(QStringLiteral("command"), command);
    QCoro::Task<> processing = processMachineCommand(std::move(parameters));
    co_await std::move(processing);
}

QCoro::Task<> CommandHandler::processMachineCommand(QJsonObject parameters)
{
    std::optional<QString> command = textParameter(parameters, QStringLiteral("command"));
    std::optional<QString> chatId = textParameter(parameters, QStringLiteral("chat_id"));
    if (!command || !chatId) {
        KLOG_ERROR(Command, QStringLiteral("[RUN_COMMAND] ❌ Missing required fields in machine command. Data: ")
                                + describeKeys(parameters));
        KLOG_DEBUG(Command, QStringLiteral("[RUN_COMMAND] Machine command data: ") + describe(parameters));
        co_return;
    }
    std::optional<QString> toolUseId = textParameter(parameters, QStringLiteral("tool_use_id"));
    std::optional<QString> path = textParameter(parameters, QStringLiteral("path"));

    CommandResult result;
    bool known = true;
    if (*command == QLatin1String("read_file")) {
        if (!path) {
            KLOG_WARNING(File, QStringLiteral("[RUN_COMMAND] Missing path parameter for read_file"));
            result = missing(QStringLiteral("Missing path parameter for read_file"), toolUseId);
        } else {
            QCoro::Task<CommandResult> reading = m_fileOps.readFile(*path);
            result = co_await std::move(reading);
        }
    } else if (*command == QLatin1String("write_file")) {
        std::optional<QString> content = textParameter(parameters, QStringLiteral("content"));
        if (!path || !content) {
            KLOG_WARNING(File, QStringLiteral("[RUN_COMMAND] Missing path or content parameter for write_file"));
            result = missing(QStringLiteral("Missing path or content parameter for write_file"), toolUseId);
        } else {
            QCoro::Task<CommandResult> writing = m_fileOps.writeFile(*path, *content);
            result = co_await std::move(writing);
        }
    } else if (*command == QLatin1String("update_file")) {
        std::optional<QString> newContent = textParameter(parameters, QStringLiteral("new_content"));
        if (!path || !newContent) {
            result = missing(QStringLiteral("Missing path or new_content parameter for update_file"), toolUseId);
        } else {
            QCoro::Task<CommandResult> updating = m_fileOps.updateFile(*path, *newContent);
            result = co_await std::move(updating);
        }
    } else if (*command == QLatin1String("run_bash")) {
        std::optional<QString> bashCommand = textParameter(parameters, QStringLiteral("bash_command"));
        if (!bashCommand) {
            KLOG_WARNING(Command, QStringLiteral("[RUN_COMMAND] Missing bash_command parameter for run_bash"));
            result = missing(QStringLiteral("Missing bash_command parameter for run_bash"), toolUseId);
        } else {
            QCoro::Task<CommandResult> running = m_bashExecutor.execute(*bashCommand);
            result = co_await std::move(running);
        }
    } else if (*command == QLatin1String("chrome_execute")) {
        std::optional<QString> code = textParameter(parameters, QStringLiteral("code"));
        if (!code) {
            KLOG_WARNING(Browser, QStringLiteral("[RUN_COMMAND] Missing code parameter for chrome_execute"));
            result = missing(QStringLiteral("Missing code parameter for chrome_execute"), toolUseId);
        } else {
            QCoro::Task<CommandResult> queueing = m_browserExecutor.executeBrowserCode(
                *code, *chatId, textParameter(parameters, QStringLiteral("command_id")), toolUseId);
            result = co_await std::move(queueing);
            // A queued script reports once, when the extension answers.
            if (result.success)
                co_return;
            KLOG_CRITICAL(Browser, QStringLiteral("🚨🚨🚨 [RUN_COMMAND] BROWSER COMMAND FAILED!"));
            if (result.error) {
                if (result.error->contains(QLatin1String("not registered"), Qt::CaseInsensitive)
                    || result.error->contains(QLatin1String("503"))) {
                    KLOG_CRITICAL(Browser, QStringLiteral("❌❌❌ [RUN_COMMAND] Chrome extension registration failure detected"));
                    KLOG_ERROR(Browser, QStringLiteral("[RUN_COMMAND] User action required: Chrome extension must be registered"));
                }
                KLOG_ERROR(Browser, QStringLiteral("[RUN_COMMAND] Browser error details: ") + describeLength(result.error));
                KLOG_DEBUG(Browser, QStringLiteral("[RUN_COMMAND] Browser error: ") + *result.error);
            }
        }
    } else {
        KLOG_WARNING(Command, QStringLiteral("[RUN_COMMAND] ⚠️ Unknown command: %1. Available data: %2")
                                  .arg(*command, describeKeys(parameters)));
        KLOG_DEBUG(Command, QStringLiteral("[RUN_COMMAND] Machine command data: ") + describe(parameters));
        result = missing(QStringLiteral("Unknown command: ") + *command, std::nullopt);
        known = false;
    }

    logCompletion(*command, result);
    // The event's tool-use id wins; results of this path never carry images.
    result.toolUseId = known ? toolUseId : std::nullopt;
    result.imageUrl.reset();
    result.screenshotDataUrl.reset();
    // Made before it is awaited: GCC 12 mishandles argument copies inside a co_await expression.
    QString commandName = *command;
    QString chat = *chatId;
    QCoro::Task<> finishing = finish(std::move(commandName), std::move(result), std::move(chat));
    co_await std::move(finishing);
}

QCoro::Task<> CommandHandler::finish(QString command, CommandResult result, QString chatId)
{
    QCoro::Task<> storing = storeResult(command, result);
    co_await std::move(storing);
    // The report goes out even when the file could not be written.
    QCoro::Task<> reporting = m_responseManager.sendCommandResult(std::move(command), std::move(result), std::move(chatId));
    co_await std::move(reporting);
}

QCoro::Task<> CommandHandler::storeResult(QString command, CommandResult result)
{
    CommandResultFiles files = m_resultFiles;
    // The disk is touched off the main thread.
    QFuture<void> stored = QtConcurrent::run([files, command, result] { files.store(command, result); });
    co_await stored;
}

void CommandHandler::onBrowserResponse(const BrowserCommandResponse &response)
{
    const QString duration =
        QString::asprintf("%.2f", double(response.enqueuedAt.msecsTo(response.completedAt)) / 1000.0);
    if (response.success) {
        KLOG_INFO(Browser, QStringLiteral("[RUN_COMMAND] 📬 Browser command %1 completed in %2s").arg(response.id, duration));
    } else {
        KLOG_ERROR(Browser, QStringLiteral("[RUN_COMMAND] ❌ Browser command %1 failed in %2s (%3)")
                                .arg(response.id, duration, describeLength(response.error)));
        KLOG_DEBUG(Browser, QStringLiteral("[RUN_COMMAND] Browser command %1 error: %2")
                                .arg(response.id, response.error.value_or(QStringLiteral("Unknown error"))));
    }
    reportBrowserAnswer(BrowserResultFormatter::buildBrowserCommandResult(response), response.chatId);
}

QCoro::Task<> CommandHandler::reportBrowserAnswer(CommandResult result, QString chatId)
{
    QCoro::Task<> finishing = finish(QStringLiteral("chrome_execute"), std::move(result), std::move(chatId));
    co_await std::move(finishing);
}

void CommandHandler::onExtensionConnectionChanged(bool connected)
{
    if (connected)
        KLOG_INFO(Browser, QStringLiteral("[RUN_COMMAND] ✅ Chrome extension connected to local browser server"));
    else
        KLOG_WARNING(Browser, QStringLiteral("[RUN_COMMAND] ⚠️ Chrome extension disconnected from local browser server"));
}
