/*
 * Builds the JSON execute command the bridge queues for the extension, and turns how the bridge
 * took it into a CommandResult. executeBrowserCode checks registration in-process first; with no
 * registered extension it returns rejectionText and never reaches the queue. Otherwise it picks an
 * id, builds the command with commandObject, enqueues it, and maps the outcome through
 * resultForOutcome, stamping the id on the result. The two help texts and the folder path are
 * static and need no executor.
 */
#include "MachineCommands/BrowserExecutor.h"

#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/UuidText.h"
#include "MachineCommands/PairedExtensionFolder.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

// The preview keeps at most this many grapheme clusters of the script, while code_length still
// counts every cluster.
constexpr qsizetype kPreviewGraphemes = 200;

// The script's length and opening as a reader counts characters: grapheme
// clusters, so an emoji or a CR LF pair is one character.
struct ScriptSummary
{
    QString preview;
    qint64 length = 0;

    explicit ScriptSummary(const QString &code)
    {
        // Each toNextBoundary call returns the end position of the next cluster and then -1, so
        // length ends as the number of clusters.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
        qsizetype previewEnd = code.size();
        while (finder.toNextBoundary() != -1) {
            // previewEnd is set only at the end of the 200th cluster. A script of 200 clusters or
            // fewer keeps code.size(), so its preview is the whole script. An empty script gives
            // length 0 and an empty preview.
            if (++length == kPreviewGraphemes)
                previewEnd = finder.position();
        }
        preview = code.left(previewEnd);
    }
};

// chat_id travels twice, at the top level and under meta, beside the preview and grapheme length.
// queued_at is the current UTC time in ISO form, to whole seconds.
QJsonObject commandObject(const QString &id, const QString &code, const QString &chatId,
                          const std::optional<QString> &toolUseId)
{
    const ScriptSummary summary(code);
    // The script goes out unchanged: folding it onto one line would end a
    // `//` comment's reach at the wrong place and alter template strings.
    QJsonObject command{
        {QStringLiteral("id"), id},
        {QStringLiteral("command"), QStringLiteral("execute")},
        {QStringLiteral("params"), QJsonObject{{QStringLiteral("code"), code}}},
        {QStringLiteral("chat_id"), chatId},
        {QStringLiteral("queued_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("meta"),
         QJsonObject{
             {QStringLiteral("source"), QStringLiteral("macos-app")},
             {QStringLiteral("chat_id"), chatId},
             {QStringLiteral("code_preview"), summary.preview},
             {QStringLiteral("code_length"), summary.length},
         }},
    };
    // The key is left out entirely when no tool use id was given, rather than sent empty.
    if (toolUseId)
        command.insert(QStringLiteral("tool_use_id"), *toolUseId);
    return command;
}

// Overwrites commandId; passing nullopt clears it, which the rejected path does when the caller
// gave no id.
CommandResult resultWithId(CommandResult result, const std::optional<QString> &commandId)
{
    result.commandId = commandId;
    return result;
}

// How the bridge took the command, as the command's result.
CommandResult resultForOutcome(BrowserServer::EnqueueOutcome outcome, const QString &id)
{
    using Outcome = BrowserServer::EnqueueOutcome;
    // Each outcome maps to one fixed message, and only Queued succeeds.
    switch (outcome) {
    case Outcome::Queued:
        return CommandResult::succeeded(QStringLiteral("Browser command queued (ID: ") + id
                                        + QStringLiteral("). Results will appear in the chat when complete."));
    // This is the bridge's own refusal at enqueue time, after executeBrowserCode's registration
    // check passed, so the user gets notConnectedHelpText, not rejectionText.
    case Outcome::ExtensionNotConnected: {
        const QString help = BrowserExecutor::notConnectedHelpText();
        KLOG_CRITICAL(Browser, QStringLiteral("❌❌❌ [BROWSER] Server refused command - extension must register first"));
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER] ") + help);
        return CommandResult::failed(help);
    }
    case Outcome::NotRunning:
        return CommandResult::failed(QStringLiteral("Failed to execute browser command: the browser bridge is not running"));
    case Outcome::InvalidCommand:
        return CommandResult::failed(QStringLiteral("Failed to queue browser command - the command is incomplete"));
    case Outcome::ScriptTooLarge:
        return CommandResult::failed(QStringLiteral("Failed to queue browser command - the script is too large"));
    case Outcome::QueueFull:
        return CommandResult::failed(
            QStringLiteral("Failed to queue browser command - too many browser commands are waiting for the browser"));
    case Outcome::DuplicateId:
        return CommandResult::failed(QStringLiteral("Failed to queue browser command - a command with ID ") + id
                                     + QStringLiteral(" is already waiting"));
    }
    // Reached only for a value outside the listed enumerators, since every listed case returns.
    return CommandResult::failed(QStringLiteral("Failed to queue browser command"));
}

} // namespace

BrowserExecutor::BrowserExecutor(BrowserServer &server)
    : m_server(server)
{
}

QString BrowserExecutor::extensionFolderPath()
{
    return PairedExtensionFolder::defaultFolder();
}

QCoro::Task<CommandResult> BrowserExecutor::executeBrowserCode(QString code, QString chatId,
                                                               std::optional<QString> commandId,
                                                               std::optional<QString> toolUseId) const
{
    // Both read in-process: asking the bridge over HTTP would look like a
    // poll to it and take a queued command away from the extension.
    const bool registered = m_server.isExtensionConnected();
    // polling only shapes the logs and the rejection wording; whether anything is queued depends
    // on registered alone.
    const bool polling = m_server.isExtensionPolling();

    if (!registered) {
        KLOG_CRITICAL(Browser, QStringLiteral("🚨🚨🚨 [BROWSER] Chrome extension NOT REGISTERED with server!"));
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER] Extension status: Registered=❌ Polling=")
                                + (polling ? QStringLiteral("✅") : QStringLiteral("❌")));
        if (polling)
            KLOG_WARNING(Browser, QStringLiteral("[BROWSER] Extension IS polling but HASN'T registered - must call registerWithServer()"));
        // No id has been made yet, so the rejection carries whatever commandId the caller passed,
        // possibly none.
        const QString rejection = rejectionText(polling);
        KLOG_CRITICAL(Browser, QStringLiteral("🚨🚨🚨 [BROWSER] COMMAND REJECTED - Extension not registered!"));
        co_return resultWithId(CommandResult::failed(rejection), commandId);
    }

    // A caller-supplied id is kept as is, otherwise a fresh upper-case UUID is made. The same id
    // goes into the command, the Queued message and the result.
    const QString id = commandId ? *commandId : makeUpperCaseUuid();
    const BrowserServer::EnqueueOutcome outcome = m_server.enqueueCommand(commandObject(id, code, chatId, toolUseId));
    // Only this outcome gets an extra log naming the id and chat. resultForOutcome itself logs
    // only for ExtensionNotConnected.
    if (outcome == BrowserServer::EnqueueOutcome::NotRunning) {
        KLOG_ERROR(Browser, QStringLiteral("❌ [BROWSER] Failed to execute browser command ") + id
                                + QStringLiteral(" for chat ") + chatId + QStringLiteral(": the bridge is not running"));
    }
    // Unlike the rejected path, the result here always carries the id, whether queueing succeeded
    // or not.
    co_return resultWithId(resultForOutcome(outcome, id), id);
}

QString BrowserExecutor::rejectionText(bool polling)
{
    const QString mark = polling ? QStringLiteral("✅") : QStringLiteral("❌");
    const QString reason = polling ? QStringLiteral("IS polling but HASN'T registered")
                                   : QStringLiteral("is not connected at all");
    // Each empty QString becomes a blank line between sections once joined with newlines. Only the
    // status mark and the reason change with polling: true gives Polling=✅ and "IS polling but
    // HASN'T registered".
    return QStringList{
        QStringLiteral("❌ BROWSER COMMAND REJECTED - Chrome Extension Not Registered!"),
        QString(),
        QStringLiteral("Status: Registered=❌ Polling=") + mark,
        QString(),
        QStringLiteral("The extension ") + reason + u'.',
        QString(),
        QStringLiteral("To fix:"),
        QStringLiteral("1. Open Chrome DevTools on the extension"),
        QStringLiteral("   - Go to ") + BrowserServer::extensionsPageAddress(),
        QStringLiteral("   - Click \"service worker\" or \"background page\""),
        QStringLiteral("2. In the console, run: registerWithServer()"),
        QStringLiteral("3. Or reload the extension"),
        QString(),
        QStringLiteral("If not installed:"),
        QStringLiteral("1. Open ") + BrowserServer::extensionsPageAddress() + u'/',
        QStringLiteral("2. Enable \"Developer mode\""),
        QStringLiteral("3. Click \"Load unpacked\": ") + extensionFolderPath(),
    }.join(u'\n');
}

QString BrowserExecutor::notConnectedHelpText()
{
    // Fixed text, apart from the extensions page address and the folder path, which are filled in
    // on each call.
    return QStringList{
        QStringLiteral("⚠️ Chrome Extension Not Connected"),
        QString(),
        QStringLiteral("The Kestrin Chrome extension is not connected. Please follow these steps:"),
        QString(),
        QStringLiteral("1. Open Chrome and go to ") + BrowserServer::extensionsPageAddress(),
        QStringLiteral("2. Ensure \"Kestrin Browser Control\" is enabled"),
        QStringLiteral("3. If not installed, load the extension from: ") + extensionFolderPath(),
        QStringLiteral("4. Click the extension icon in Chrome toolbar"),
        QStringLiteral("5. The extension should auto-register within 3 seconds"),
        QString(),
        QStringLiteral("If still not working:"),
        QStringLiteral("• Right-click extension → \"Inspect\" → Console"),
        QStringLiteral("• Check for errors or run: registerWithServer()"),
        QString(),
        QStringLiteral("The extension polls every 3 seconds and should connect automatically."),
    }.join(u'\n');
}
