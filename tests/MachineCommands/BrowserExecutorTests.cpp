/*
 * Tests BrowserExecutor against a real BrowserServer on a free port, created afresh in init and
 * dropped in cleanup for each test. A test makes the extension count as connected by sending the
 * authenticated poll an extension would. Polling again returns any queued command as JSON, which
 * the tests read back field by field. Cases cover refusal with setup instructions while nothing is
 * connected, the queued payload and its preview, queuing while the server takes no HTTP
 * connections, the server's refusals passed on as errors, and a stopped server.
 */
#include "LogCapture.h"
#include "WaitForTask.h"

#include "MachineCommands/BrowserExecutor.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/PairedExtensionFolder.h"
#include "Platform/Network/UrlSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using OptionalText = std::optional<QString>;

const QString queuedPrefix = u"Browser command queued (ID: "_s;
const QString queuedSuffix = u"). Results will appear in the chat when complete."_s;

// One GET of "/poll", as the extension sends it.
HttpResponse poll(const BrowserServer &server)
{
    HttpRequest request;
    request.url = QUrl(u"http://localhost:%1/poll"_s.arg(server.port()));
    // Sends the server's own pairing secret in the pairing header, as a paired extension does.
    request.setHeader(bridgePairingHeader, server.pairing().secretText());
    // A bounded timeout keeps a silent server from hanging the test.
    request.timeoutMs = 5'000;
    return waitForTask(UrlSession().send(std::move(request)));
}

QString repeated(const QString &chunk, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += chunk;
    return text;
}

} // namespace

class BrowserExecutorTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void refusesWhileNoExtensionIsConnected_data();
    void refusesWhileNoExtensionIsConnected();
    void queuesTheScriptUnchangedForTheExtension_data();
    void queuesTheScriptUnchangedForTheExtension();
    void queuesWithoutGoingThroughHttp();
    void reportsWhatTheBridgeRefused();
    void reportsAStoppedBridge();

private:
    // A poll marks the extension connected, as a real extension's would.
    void connectExtension();

    std::unique_ptr<BrowserServer> m_server;
};

void BrowserExecutorTests::init()
{
    m_server = std::make_unique<BrowserServer>(BridgePairing::random());
    // Port 0 asks the system for any free port, read back through port().
    m_server->start(0);
    QVERIFY(m_server->port() != 0);
}

void BrowserExecutorTests::cleanup()
{
    m_server.reset();
}

void BrowserExecutorTests::connectExtension()
{
    // A 204 carries no command; a queued command comes back as 200 with a JSON body.
    QCOMPARE(poll(*m_server).statusCode, 204);
    QVERIFY(m_server->isExtensionConnected());
}

void BrowserExecutorTests::refusesWhileNoExtensionIsConnected_data()
{
    QTest::addColumn<OptionalText>("commandId");
    QTest::newRow("caller's id") << OptionalText(u"cmd-7"_s);
    QTest::newRow("no id") << OptionalText();
}

void BrowserExecutorTests::refusesWhileNoExtensionIsConnected()
{
    QFETCH(OptionalText, commandId);
    const LogCapture log;
    const BrowserExecutor executor(*m_server);

    const CommandResult result =
        waitForTask(executor.executeBrowserCode(u"document.title"_s, u"chat-1"_s, commandId, u"tool-1"_s));

    QVERIFY(!result.success);
    QCOMPARE(result.output, QString());
    // The caller's id comes back, or stays absent, and the tool id is never returned in the
    // result.
    QCOMPARE(result.commandId, commandId);
    QCOMPARE(result.toolUseId, OptionalText());
    const QString error = result.error.value_or(QString());
    QVERIFY(error.startsWith(u"❌ BROWSER COMMAND REJECTED - Chrome Extension Not Registered!\n\nStatus: Registered=❌ Polling=❌\n\n"
                             "The extension is not connected at all.\n"_s));
    QVERIFY(error.contains(u"   - Go to chrome://extensions\n"_s));
    QVERIFY(error.contains(u"1. Open chrome://extensions/\n"_s));
    // The user's own copy, which carries the pairing secret.
    const QString folder = PairedExtensionFolder::defaultFolder();
    QVERIFY(folder.endsWith(u"/chrome-extension"_s));
    // The instructions end with the folder of the user's paired copy.
    QVERIFY(error.endsWith(u"3. Click \"Load unpacked\": "_s + folder));
    QCOMPARE(log.count(Logger::Level::Critical, Logger::Category::Browser,
                       u"🚨🚨🚨 [BROWSER] COMMAND REJECTED - Extension not registered!"_s),
             1);

    // Nothing reached the bridge.
    QCOMPARE(poll(*m_server).statusCode, 204);
}

void BrowserExecutorTests::queuesTheScriptUnchangedForTheExtension_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<OptionalText>("commandId");
    QTest::addColumn<OptionalText>("toolUseId");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<int>("length");

    const QString lines = u"// the title\r\nconst t = `a\nb`;\rt + document.title"_s;
    // The script goes out untouched. It is 49 UTF-16 units, and only the counted length treats CR
    // LF as one character, giving 48.
    QTest::newRow("line breaks kept, CR LF counts once")
        << lines << OptionalText(u"cmd-1"_s) << OptionalText(u"tool-9"_s) << lines << 48;
    // The preview keeps the first 200 characters while the length counts all 250.
    QTest::newRow("long script previewed to 200")
        << repeated(u"a"_s, 250) << OptionalText() << OptionalText() << repeated(u"a"_s, 200) << 250;
    // A thumb with a skin tone is four UTF-16 units but one character.
    const QString thumb = u"\U0001F44D\U0001F3FD"_s;
    QTest::newRow("characters, not code units")
        << repeated(thumb, 201) << OptionalText() << OptionalText() << repeated(thumb, 200) << 201;
    QTest::newRow("empty") << QString() << OptionalText() << OptionalText() << QString() << 0;
}

void BrowserExecutorTests::queuesTheScriptUnchangedForTheExtension()
{
    QFETCH(QString, code);
    QFETCH(OptionalText, commandId);
    QFETCH(OptionalText, toolUseId);
    QFETCH(QString, preview);
    QFETCH(int, length);
    connectExtension();
    const BrowserExecutor executor(*m_server);

    const CommandResult result = waitForTask(executor.executeBrowserCode(code, u"chat-1"_s, commandId, toolUseId));

    QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
    QVERIFY(result.commandId.has_value());
    const QString id = *result.commandId;
    if (commandId)
        QCOMPARE(id, *commandId);
    else
        QVERIFY(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s).match(id).hasMatch());
    QCOMPARE(result.output, queuedPrefix + id + queuedSuffix);
    QCOMPARE(result.error, OptionalText());
    // The tool id travels in the payload, not in the result.
    QCOMPARE(result.toolUseId, OptionalText());

    const HttpResponse delivery = poll(*m_server);
    QCOMPARE(delivery.statusCode, 200);
    const QJsonObject sent = QJsonDocument::fromJson(delivery.body).object();
    QCOMPARE(sent.value("id"_L1).toString(), id);
    QCOMPARE(sent.value("command"_L1).toString(), u"execute"_s);
    QCOMPARE(sent.value("params"_L1).toObject(), (QJsonObject{{u"code"_s, code}}));
    QCOMPARE(sent.value("chat_id"_L1).toString(), u"chat-1"_s);
    const QDateTime queuedAt = QDateTime::fromString(sent.value("queued_at"_L1).toString(), Qt::ISODate);
    QVERIFY(queuedAt.isValid());
    // queued_at must be a valid ISO date within a minute of now, which leaves room for a slow run.
    QVERIFY(qAbs(queuedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // tool_use_id is present in the payload only when one was given.
    QCOMPARE(sent.contains("tool_use_id"_L1), toolUseId.has_value());
    if (toolUseId)
        QCOMPARE(sent.value("tool_use_id"_L1).toString(), *toolUseId);

    const QJsonObject meta = sent.value("meta"_L1).toObject();
    QCOMPARE(meta.value("source"_L1).toString(), u"macos-app"_s);
    QCOMPARE(meta.value("chat_id"_L1).toString(), u"chat-1"_s);
    QCOMPARE(meta.value("code_preview"_L1).toString(), preview);
    QCOMPARE(meta.value("code_length"_L1).toInteger(), qint64(length));
}

void BrowserExecutorTests::queuesWithoutGoingThroughHttp()
{
    connectExtension();
    // The bridge takes no connection at all now; the executor's own road
    // does not need one.
    BrowserServer::Limits limits;
    limits.maxConnections = 0;
    m_server->setLimits(limits);
    const BrowserExecutor executor(*m_server);

    const CommandResult result =
        waitForTask(executor.executeBrowserCode(u"1 + 1"_s, u"chat-1"_s, u"cmd-1"_s, std::nullopt));

    QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
    // hasIssuedCommand confirms the id was queued on the server without any HTTP request.
    QVERIFY(m_server->hasIssuedCommand(u"cmd-1"_s));
}

void BrowserExecutorTests::reportsWhatTheBridgeRefused()
{
    connectExtension();
    BrowserServer::Limits limits;
    // One waiting command and a 10-byte script cap make each refusal easy to trigger in turn.
    limits.maxPendingCommands = 1;
    limits.maxScriptBytes = 10;
    m_server->setLimits(limits);
    const BrowserExecutor executor(*m_server);
    const auto run = [&](const QString &code, const QString &id) {
        return waitForTask(executor.executeBrowserCode(code, u"chat-1"_s, id, std::nullopt));
    };

    QCOMPARE(run(u"1 + 1"_s, u"cmd-1"_s).success, true);

    // cmd-1 is still waiting, since no poll has taken it, so reusing its id is refused.
    const CommandResult duplicate = run(u"2 + 2"_s, u"cmd-1"_s);
    QVERIFY(!duplicate.success);
    QCOMPARE(duplicate.commandId, OptionalText(u"cmd-1"_s));
    QCOMPARE(duplicate.error, OptionalText(u"Failed to queue browser command - a command with ID cmd-1 is already waiting"_s));

    // The one pending slot is held by cmd-1, so a new id is refused for lack of room.
    const CommandResult full = run(u"3 + 3"_s, u"cmd-2"_s);
    QCOMPARE(full.error, OptionalText(u"Failed to queue browser command - too many browser commands are waiting for the browser"_s));

    // Twelve bytes with the quotes, over the cap. The size refusal is the one reported even though
    // the queue is also full.
    const CommandResult large = run(u"'0123456789'"_s, u"cmd-3"_s);
    QCOMPARE(large.error, OptionalText(u"Failed to queue browser command - the script is too large"_s));
    // Refused commands leave no trace on the server.
    QVERIFY(!m_server->hasIssuedCommand(u"cmd-2"_s));
    QVERIFY(!m_server->hasIssuedCommand(u"cmd-3"_s));
}

void BrowserExecutorTests::reportsAStoppedBridge()
{
    connectExtension();
    // The connection state outlives the listener, so the executor still tries.
    m_server->stop();
    QVERIFY(m_server->isExtensionConnected());
    const BrowserExecutor executor(*m_server);
    const LogCapture log;

    const CommandResult result =
        waitForTask(executor.executeBrowserCode(u"1 + 1"_s, u"chat-1"_s, std::nullopt, std::nullopt));

    QVERIFY(!result.success);
    QCOMPARE(result.output, QString());
    // An id is generated even when none was given and sending fails, and the log line names it.
    QVERIFY(result.commandId.has_value());
    QVERIFY2(result.error.value_or(QString()).startsWith(u"Failed to execute browser command: "_s),
             qPrintable(result.error.value_or(QString())));
    // Exactly one log line names this command and chat; the reason after the colon is left free.
    QCOMPARE(log.linesContaining(u"❌ [BROWSER] Failed to execute browser command "_s + *result.commandId
                                 + u" for chat chat-1: "_s)
                 .size(),
             1);
}

QTEST_GUILESS_MAIN(BrowserExecutorTests)
#include "BrowserExecutorTests.moc"
