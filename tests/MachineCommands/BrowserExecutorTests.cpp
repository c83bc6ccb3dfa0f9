#include "FakeBackend.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include "Foundation/System/Bundle.h"
#include "MachineCommands/BrowserExecutor.h"
#include "MachineCommands/BrowserServer.h"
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
HttpResponse poll(quint16 port)
{
    HttpRequest request;
    request.url = QUrl(u"http://localhost:%1/poll"_s.arg(port));
    request.timeoutMs = 5'000;
    return waitForTask(UrlSession().send(std::move(request)));
}

QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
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
    void mapsTheBridgeReply_data();
    void mapsTheBridgeReply();
    void reportsABridgeThatDoesNotAnswer();

private:
    // A poll marks the extension connected, as a real extension's would.
    void connectExtension();

    std::unique_ptr<BrowserServer> m_server;
};

void BrowserExecutorTests::init()
{
    m_server = std::make_unique<BrowserServer>();
    m_server->start(0);
    QVERIFY(m_server->port() != 0);
}

void BrowserExecutorTests::cleanup()
{
    m_server.reset();
}

void BrowserExecutorTests::connectExtension()
{
    QCOMPARE(poll(m_server->port()).statusCode, 204);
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
    QCOMPARE(result.commandId, commandId);
    QCOMPARE(result.toolUseId, OptionalText());
    const QString error = result.error.value_or(QString());
    QVERIFY(error.startsWith(u"❌ BROWSER COMMAND REJECTED - Chrome Extension Not Registered!\n\nStatus: Registered=❌ Polling=❌\n\n"
                             "The extension is not connected at all.\n"_s));
    QVERIFY(error.contains(u"   - Go to chrome://extensions\n"_s));
    QVERIFY(error.contains(u"1. Open chrome://extensions/\n"_s));
    const QString folder = Bundle::main().pathForResource(u"chrome-extension"_s);
    QVERIFY2(!folder.isEmpty(), "the build tree lacks share/kestrin/chrome-extension");
    QVERIFY(error.endsWith(u"3. Click \"Load unpacked\": "_s + folder));
    QCOMPARE(log.count(Logger::Level::Critical, Logger::Category::Browser,
                       u"🚨🚨🚨 [BROWSER] COMMAND REJECTED - Extension not registered!"_s),
             1);

    // Nothing reached the bridge.
    QCOMPARE(poll(m_server->port()).statusCode, 204);
}

void BrowserExecutorTests::queuesTheScriptUnchangedForTheExtension_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<OptionalText>("commandId");
    QTest::addColumn<OptionalText>("toolUseId");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<int>("length");

    const QString lines = u"// the title\r\nconst t = `a\nb`;\rt + document.title"_s;
    QTest::newRow("line breaks kept, CR LF counts once")
        << lines << OptionalText(u"cmd-1"_s) << OptionalText(u"tool-9"_s) << lines << 48;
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
    QCOMPARE(result.toolUseId, OptionalText());

    const HttpResponse delivery = poll(m_server->port());
    QCOMPARE(delivery.statusCode, 200);
    const QJsonObject sent = QJsonDocument::fromJson(delivery.body).object();
    QCOMPARE(sent.value("id"_L1).toString(), id);
    QCOMPARE(sent.value("command"_L1).toString(), u"execute"_s);
    QCOMPARE(sent.value("params"_L1).toObject(), (QJsonObject{{u"code"_s, code}}));
    QCOMPARE(sent.value("chat_id"_L1).toString(), u"chat-1"_s);
    const QDateTime queuedAt = QDateTime::fromString(sent.value("queued_at"_L1).toString(), Qt::ISODate);
    QVERIFY(queuedAt.isValid());
    QVERIFY(qAbs(queuedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(sent.contains("tool_use_id"_L1), toolUseId.has_value());
    if (toolUseId)
        QCOMPARE(sent.value("tool_use_id"_L1).toString(), *toolUseId);

    const QJsonObject meta = sent.value("meta"_L1).toObject();
    QCOMPARE(meta.value("source"_L1).toString(), u"macos-app"_s);
    QCOMPARE(meta.value("chat_id"_L1).toString(), u"chat-1"_s);
    QCOMPARE(meta.value("code_preview"_L1).toString(), preview);
    QCOMPARE(meta.value("code_length"_L1).toInteger(), qint64(length));
}

void BrowserExecutorTests::mapsTheBridgeReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("output");
    QTest::addColumn<OptionalText>("error");

    QTest::newRow("202 queued") << 202 << QByteArray("Command queued for execution") << true
                                << queuedPrefix + u"cmd-5"_s + queuedSuffix << OptionalText();
    QTest::newRow("200 passes its text on") << 200 << QByteArray("done \xE2\x9C\x93") << true << u"done ✓"_s
                                            << OptionalText();
    QTest::newRow("408 server timeout") << 408 << QByteArray("too slow") << false << u"too slow"_s
                                        << OptionalText(u"Failed to queue browser command - server timeout"_s);
    QTest::newRow("503 not connected") << 503 << QByteArray("Extension not registered.") << false << QString()
                                       << OptionalText(BrowserExecutor::notConnectedHelpText());
    QTest::newRow("other status") << 500 << QByteArray("boom") << false << u"boom"_s
                                  << OptionalText(u"Browser server returned unexpected status 500"_s);
    QTest::newRow("202 whose body is not UTF-8") << 202 << QByteArray("\xFF\xFE") << false << QString()
                                                 << OptionalText(u"Browser server returned unexpected status 202"_s);
}

void BrowserExecutorTests::mapsTheBridgeReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(QString, output);
    QFETCH(OptionalText, error);
    connectExtension();
    FakeBackend bridge;
    QVERIFY(bridge.start());
    bridge.on("POST", u"/command"_s, FakeBackend::Reply::text(status, body));
    const BrowserExecutor executor(*m_server, QUrl(bridge.baseUrl()));

    const CommandResult result =
        waitForTask(executor.executeBrowserCode(u"1 + 1"_s, u"chat-1"_s, u"cmd-5"_s, std::nullopt));

    QCOMPARE(result.success, success);
    QCOMPARE(result.output, output);
    QCOMPARE(result.error, error);
    QCOMPARE(result.commandId, OptionalText(u"cmd-5"_s));
    const QList<FakeBackend::Request> sent = bridge.requestsTo(u"/command"_s);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(sent.first().jsonBody().value("id"_L1).toString(), u"cmd-5"_s);
}

void BrowserExecutorTests::reportsABridgeThatDoesNotAnswer()
{
    connectExtension();
    const quint16 port = m_server->port();
    // The connection state outlives the listener, so the executor still tries.
    m_server->stop();
    QVERIFY(m_server->isExtensionConnected());
    const BrowserExecutor executor(*m_server, QUrl(u"http://localhost:%1"_s.arg(port)));
    const LogCapture log;

    const CommandResult result =
        waitForTask(executor.executeBrowserCode(u"1 + 1"_s, u"chat-1"_s, std::nullopt, std::nullopt));

    QVERIFY(!result.success);
    QCOMPARE(result.output, QString());
    QVERIFY(result.commandId.has_value());
    QVERIFY2(result.error.value_or(QString()).startsWith(u"Failed to execute browser command: "_s),
             qPrintable(result.error.value_or(QString())));
    QCOMPARE(log.linesContaining(u"❌ [BROWSER] Failed to execute browser command "_s + *result.commandId
                                 + u" for chat chat-1: "_s)
                 .size(),
             1);
}

QTEST_GUILESS_MAIN(BrowserExecutorTests)
#include "BrowserExecutorTests.moc"
