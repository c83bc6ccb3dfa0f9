#include "MachineCommands/BrowserExecutor.h"

#include "API/Backend/NetworkConfiguration.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "KestrinShared/Models/UuidText.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

constexpr double kBridgeTimeoutSeconds = 2.0;
constexpr qsizetype kPreviewGraphemes = 200;

QString extensionFolderPath()
{
    const Bundle &bundle = Bundle::main();
    const QString path = bundle.pathForResource(QStringLiteral("chrome-extension"));
    // Where it belongs even when this build lacks it, so the advice still points somewhere useful.
    return path.isEmpty() ? bundle.resourcePath() + QStringLiteral("/chrome-extension") : path;
}

// The script's length and opening as a reader counts characters: grapheme
// clusters, so an emoji or a CR LF pair is one character.
struct ScriptSummary
{
    QString preview;
    qint64 length = 0;

    explicit ScriptSummary(const QString &code)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
        qsizetype previewEnd = code.size();
        while (finder.toNextBoundary() != -1) {
            if (++length == kPreviewGraphemes)
                previewEnd = finder.position();
        }
        preview = code.left(previewEnd);
    }
};

// The body as text, or nothing when it is not UTF-8.
std::optional<QString> utf8Text(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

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
    if (toolUseId)
        command.insert(QStringLiteral("tool_use_id"), *toolUseId);
    return command;
}

CommandResult resultWithId(CommandResult result, const std::optional<QString> &commandId)
{
    result.commandId = commandId;
    return result;
}

// How the bridge's reply to "/command" becomes the command's result.
CommandResult resultForReply(const HttpResponse &reply, const QString &id)
{
    const int status = reply.isHttp() ? reply.statusCode : -1;
    const std::optional<QString> body = utf8Text(reply.body);

    if (status == 503) {
        const QString help = BrowserExecutor::notConnectedHelpText();
        KLOG_CRITICAL(Browser, QStringLiteral("🚨🚨🚨 [BROWSER] COMMAND REJECTED WITH 503 - Chrome extension NOT registered!"));
        KLOG_CRITICAL(Browser, QStringLiteral("❌❌❌ [BROWSER] Server refused command - extension must register first"));
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER] ") + help);
        return CommandResult::failed(help);
    }
    if (body) {
        switch (status) {
        case 202:
            return CommandResult::succeeded(QStringLiteral("Browser command queued (ID: ") + id
                                            + QStringLiteral("). Results will appear in the chat when complete."));
        case 200:
            return CommandResult::succeeded(*body);
        case 408: {
            CommandResult result = CommandResult::failed(QStringLiteral("Failed to queue browser command - server timeout"));
            result.output = *body;
            return result;
        }
        default:
            break;
        }
    }

    const QString statusText = QString::number(status);
    KLOG_ERROR(Browser, QStringLiteral("[BROWSER] Unexpected response from browser server (status: ") + statusText
                            + QStringLiteral(") body: ") + body.value_or(QString()));
    CommandResult result = CommandResult::failed(QStringLiteral("Browser server returned unexpected status ") + statusText);
    result.output = body.value_or(QString());
    return result;
}

} // namespace

BrowserExecutor::BrowserExecutor(BrowserServer &server)
    : m_server(server)
{
}

BrowserExecutor::BrowserExecutor(BrowserServer &server, QUrl bridgeUrl)
    : m_server(server)
    , m_bridgeUrl(std::move(bridgeUrl))
{
}

QUrl BrowserExecutor::commandUrl() const
{
    QUrl url = m_bridgeUrl.value_or(QUrl(QStringLiteral("http://localhost:%1").arg(m_server.port())));
    url.setPath(QStringLiteral("/command"));
    return url;
}

QCoro::Task<CommandResult> BrowserExecutor::executeBrowserCode(QString code, QString chatId,
                                                               std::optional<QString> commandId,
                                                               std::optional<QString> toolUseId) const
{
    // Both read in-process: asking the bridge over HTTP would look like a
    // poll to it and take a queued command away from the extension.
    const bool registered = m_server.isExtensionConnected();
    const bool polling = m_server.isExtensionPolling();

    if (!registered) {
        KLOG_CRITICAL(Browser, QStringLiteral("🚨🚨🚨 [BROWSER] Chrome extension NOT REGISTERED with server!"));
        KLOG_ERROR(Browser, QStringLiteral("[BROWSER] Extension status: Registered=❌ Polling=")
                                + (polling ? QStringLiteral("✅") : QStringLiteral("❌")));
        if (polling)
            KLOG_WARNING(Browser, QStringLiteral("[BROWSER] Extension IS polling but HASN'T registered - must call registerWithServer()"));
        const QString rejection = rejectionText(polling);
        KLOG_CRITICAL(Browser, QStringLiteral("🚨🚨🚨 [BROWSER] COMMAND REJECTED - Extension not registered!"));
        co_return resultWithId(CommandResult::failed(rejection), commandId);
    }

    const QString id = commandId ? *commandId : makeUpperCaseUuid();
    const QByteArray body = QJsonDocument(commandObject(id, code, chatId, toolUseId)).toJson(QJsonDocument::Compact);

    const NetworkConfiguration &network = NetworkConfiguration::shared();
    HttpRequest request = network.createRequest(commandUrl(), kBridgeTimeoutSeconds);
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = body;

    QString failure;
    try {
        const HttpResponse reply = co_await network.data(std::move(request), kBridgeTimeoutSeconds);
        co_return resultWithId(resultForReply(reply, id), id);
    } catch (const KestrinError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    KLOG_ERROR(Browser, QStringLiteral("❌ [BROWSER] Failed to execute browser command ") + id
                            + QStringLiteral(" for chat ") + chatId + QStringLiteral(": ") + failure);
    KLOG_DEBUG(Browser, QStringLiteral("[BROWSER] Error details: ") + failure);
    co_return resultWithId(CommandResult::failed(QStringLiteral("Failed to execute browser command: ") + failure), id);
}

QString BrowserExecutor::rejectionText(bool polling)
{
    const QString mark = polling ? QStringLiteral("✅") : QStringLiteral("❌");
    const QString reason = polling ? QStringLiteral("IS polling but HASN'T registered")
                                   : QStringLiteral("is not connected at all");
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
    return QStringList{
        QStringLiteral("⚠️ Chrome Extension Not Connected"),
        QString(),
        QStringLiteral("The Kestrin Chrome extension is not connected. Please follow these steps:"),
        QString(),
        QStringLiteral("1. Open Chrome and go to ") + BrowserServer::extensionsPageAddress(),
        QStringLiteral("2. Ensure \"Kestrin Browser Control\" is enabled"),
        QStringLiteral("3. If not installed, load the extension from: chrome-extension/"),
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
