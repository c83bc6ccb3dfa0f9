#include "AccountServiceFixture.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/CommandHandler.h"

#include <QDir>
#include <QJsonDocument>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The handler with its real executors, a real bridge on a free port, result
// files in a temporary folder and reports to the fake backend.
namespace {

// One request to the bridge over a plain socket, as the extension sends it.
// The bridge answers from this thread's event loop, so the wait spins it.
QByteArray askBridge(const BrowserServer &bridge, const QByteArray &method, const QByteArray &path,
                     const QByteArray &body = {})
{
    const quint16 port = bridge.port();
    QTcpSocket socket;
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n"
                         + bridgePairingHeader + ": " + bridge.pairing().secretText() + "\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    QByteArray reply;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { reply += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    return reply + socket.readAll();
}

} // namespace

class CommandHandlerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void commandsWithoutChatAreDropped_data();
    void commandsWithoutChatAreDropped();
    void resultsAreStoredThenReported_data();
    void resultsAreStoredThenReported();
    void refusedBrowserCommandIsReportedAtOnce();
    void queuedBrowserCommandReportsTheExtensionsAnswer();
    void unansweredBrowserCommandIsReportedAsFailed();
    void commandContentsStayOutOfTheLog_data();
    void commandContentsStayOutOfTheLog();

private:
    QList<QJsonObject> reports();
    QStringList resultFiles() const;

    AccountServiceFixture m_account;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BrowserServer> m_bridge;
    std::unique_ptr<CommandHandler> m_handler;
};

void CommandHandlerTests::initTestCase()
{
    QVERIFY(m_account.start());
}

void CommandHandlerTests::init()
{
    m_account.backend().on("POST", u"/run-command-result"_s, FakeBackend::Reply::json(200, "{}"));
    m_account.backend().clearRequests();
    m_dir = std::make_unique<QTemporaryDir>();
    m_bridge = std::make_unique<BrowserServer>(BridgePairing::random());
    m_bridge->start(0);
    CommandHandler::Setup setup;
    setup.bridge = m_bridge.get();
    setup.account = &m_account.service();
    setup.outputDir = m_dir->filePath(u"results"_s);
    m_handler = std::make_unique<CommandHandler>(setup);
}

void CommandHandlerTests::cleanup()
{
    m_handler.reset();
    m_bridge.reset();
}

QList<QJsonObject> CommandHandlerTests::reports()
{
    QList<QJsonObject> bodies;
    for (const FakeBackend::Request &request : m_account.backend().requestsTo(u"/run-command-result"_s))
        bodies.append(request.jsonBody());
    return bodies;
}

QStringList CommandHandlerTests::resultFiles() const
{
    return QDir(m_handler->outputDir()).entryList(QDir::Files, QDir::Name);
}

void CommandHandlerTests::commandsWithoutChatAreDropped_data()
{
    QTest::addColumn<QJsonObject>("parameters");
    QTest::newRow("no chat id") << QJsonObject{{u"bash_command"_s, u"true"_s}};
    QTest::newRow("chat id a number") << QJsonObject{{u"chat_id"_s, 7}, {u"bash_command"_s, u"true"_s}};
}

void CommandHandlerTests::commandsWithoutChatAreDropped()
{
    QFETCH(QJsonObject, parameters);
    LogCapture log;
    waitForTask(m_handler->handleMachineCommand(u"run_bash"_s, parameters));
    QCOMPARE(log.linesContaining(u"[RUN_COMMAND] ❌ Missing required fields in machine command. Data: "_s).size(), 1);
    QVERIFY(resultFiles().isEmpty());
    QVERIFY(reports().isEmpty());
}

void CommandHandlerTests::resultsAreStoredThenReported_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<QJsonObject>("report"); // the keys to find in the report; "tool_use_id" absent means none
    QTest::addColumn<QString>("filePrefix");

    const QJsonObject base{{u"chat_id"_s, u"chat-1"_s}, {u"tool_use_id"_s, u"tool-1"_s}};
    QJsonObject bash = base;
    bash.insert(u"bash_command"_s, u"echo hi"_s);
    bash.insert(u"command"_s, u"something else"_s); // replaced by the command's name
    QTest::newRow("shell")
        << u"run_bash"_s << bash
        << QJsonObject{{u"command"_s, u"run_bash"_s}, {u"success"_s, true}, {u"output"_s, u"hi\n"_s},
                       {u"error"_s, u""_s}, {u"chat_id"_s, u"chat-1"_s}, {u"tool_use_id"_s, u"tool-1"_s}}
        << u"run_bash_"_s;
    QJsonObject update = base;
    update.insert(u"path"_s, u"/tmp/nowhere.txt"_s);
    QTest::newRow("update without new content")
        << u"update_file"_s << update
        << QJsonObject{{u"success"_s, false}, {u"error"_s, u"Missing path or new_content parameter for update_file"_s},
                       {u"tool_use_id"_s, u"tool-1"_s}}
        << u"update_file_"_s;
    QTest::newRow("unknown (case counts)")
        << u"Read_File"_s << base
        << QJsonObject{{u"success"_s, false}, {u"error"_s, u"Unknown command: Read_File"_s}} << u"Read_File_"_s;
    QJsonObject traversal = base;
    QTest::newRow("name that climbs folders")
        << u"../../x"_s << traversal << QJsonObject{{u"error"_s, u"Unknown command: ../../x"_s}} << u"x_"_s;
}

void CommandHandlerTests::resultsAreStoredThenReported()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    QFETCH(QJsonObject, report);
    QFETCH(QString, filePrefix);

    waitForTask(m_handler->handleMachineCommand(command, parameters));
    QCOMPARE(resultFiles().size(), 1);
    QVERIFY2(resultFiles().first().startsWith(filePrefix), qPrintable(resultFiles().first()));
    QCOMPARE(reports().size(), 1);
    const QJsonObject sent = reports().first();
    for (auto it = report.constBegin(); it != report.constEnd(); ++it)
        QCOMPARE(sent.value(it.key()), it.value());
    if (!report.contains(u"tool_use_id"_s))
        QVERIFY(!sent.contains(u"tool_use_id"_s));
    QCOMPARE(sent.value(u"command"_s).toString(), command);
}

void CommandHandlerTests::refusedBrowserCommandIsReportedAtOnce()
{
    LogCapture log;
    waitForTask(m_handler->handleMachineCommand(
        u"chrome_execute"_s, QJsonObject{{u"chat_id"_s, u"chat-1"_s}, {u"code"_s, u"document.title"_s}}));
    QCOMPARE(log.linesContaining(u"❌❌❌ [RUN_COMMAND] Chrome extension registration failure detected"_s).size(), 1);
    QCOMPARE(log.linesContaining(u"[RUN_COMMAND] Browser error details: "_s).size(), 1);
    QCOMPARE(resultFiles().size(), 1);
    QVERIFY(resultFiles().first().startsWith(u"chrome_execute_"_s));
    QCOMPARE(reports().size(), 1);
    QCOMPARE(reports().first().value(u"success"_s), QJsonValue(false));
}

void CommandHandlerTests::queuedBrowserCommandReportsTheExtensionsAnswer()
{
    const BrowserServer &bridge = *m_bridge;
    QVERIFY(askBridge(bridge, "GET", "/poll").startsWith("HTTP/1.1 204"));
    waitForTask(m_handler->handleMachineCommand(u"chrome_execute"_s,
                                                QJsonObject{{u"chat_id"_s, u"chat-1"_s},
                                                            {u"code"_s, u"document.title"_s},
                                                            {u"command_id"_s, u"cmd-9"_s},
                                                            {u"tool_use_id"_s, u"tool-9"_s}}));
    // Queued: nothing stored or reported until the extension answers.
    QTest::qWait(100);
    QVERIFY(resultFiles().isEmpty());
    QVERIFY(reports().isEmpty());

    const QByteArray delivered = askBridge(bridge, "GET", "/poll");
    QVERIFY(delivered.contains("\"cmd-9\""));
    QVERIFY(askBridge(bridge, "POST", "/response", R"({"id":"cmd-9","success":true,"result":"Example Domain"})")
                .startsWith("HTTP/1.1 200"));
    QTRY_COMPARE(reports().size(), 1);
    const QJsonObject sent = reports().first();
    QCOMPARE(sent.value(u"command"_s).toString(), u"chrome_execute"_s);
    QCOMPARE(sent.value(u"chat_id"_s).toString(), u"chat-1"_s);
    QCOMPARE(sent.value(u"command_id"_s).toString(), u"cmd-9"_s);
    QCOMPARE(sent.value(u"tool_use_id"_s).toString(), u"tool-9"_s);
    QVERIFY(sent.value(u"output"_s).toString().endsWith(u"\n\nResult:\nExample Domain"_s));
    QCOMPARE(resultFiles().size(), 1);
    QVERIFY(resultFiles().first().startsWith(u"chrome_execute_"_s));
}

void CommandHandlerTests::unansweredBrowserCommandIsReportedAsFailed()
{
    BrowserServer::Limits limits;
    limits.answerTimeout = std::chrono::milliseconds(200);
    m_bridge->setLimits(limits);
    m_bridge->setCheckIntervals(std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    QVERIFY(askBridge(*m_bridge, "GET", "/poll").startsWith("HTTP/1.1 204"));
    waitForTask(m_handler->handleMachineCommand(u"chrome_execute"_s,
                                                QJsonObject{{u"chat_id"_s, u"chat-1"_s},
                                                            {u"code"_s, u"document.title"_s},
                                                            {u"command_id"_s, u"cmd-lost"_s},
                                                            {u"tool_use_id"_s, u"tool-lost"_s}}));
    // The extension takes the command and is never heard of again.
    QVERIFY(askBridge(*m_bridge, "GET", "/poll").contains("\"cmd-lost\""));

    QTRY_COMPARE(reports().size(), 1);
    const QJsonObject sent = reports().first();
    QCOMPARE(sent.value(u"command"_s).toString(), u"chrome_execute"_s);
    QCOMPARE(sent.value(u"success"_s), QJsonValue(false));
    QCOMPARE(sent.value(u"command_id"_s).toString(), u"cmd-lost"_s);
    QCOMPARE(sent.value(u"tool_use_id"_s).toString(), u"tool-lost"_s);
    QVERIFY2(sent.value(u"error"_s).toString().contains(u"did not answer"_s), qPrintable(sent.value(u"error"_s).toString()));
    QVERIFY(!m_bridge->hasIssuedCommand(u"cmd-lost"_s));
}

void CommandHandlerTests::commandContentsStayOutOfTheLog_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");

    const QJsonObject base{{u"chat_id"_s, u"chat-1"_s}};
    QJsonObject bash = base;
    bash.insert(u"bash_command"_s, u"echo SECRET_STDERR >&2; echo SECRET_STDOUT; exit 3"_s);
    QTest::newRow("failing shell command") << u"run_bash"_s << bash;
    QJsonObject read = base;
    read.insert(u"path"_s, u"/nonexistent/SECRET_PATH.txt"_s);
    QTest::newRow("file not found") << u"read_file"_s << read;
    QJsonObject unknown = base;
    unknown.insert(u"payload"_s, u"SECRET_VALUE"_s);
    QTest::newRow("unknown command") << u"wipe"_s << unknown;
    QTest::newRow("no chat") << u"write_file"_s
                             << QJsonObject{{u"path"_s, u"/tmp/SECRET_PATH"_s}, {u"content"_s, u"SECRET_VALUE"_s}};
}

void CommandHandlerTests::commandContentsStayOutOfTheLog()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    const LogCapture log;

    waitForTask(m_handler->handleMachineCommand(command, parameters));

    // Keys, lengths and names at the levels that are kept; the contents
    // only where someone asked for debug output.
    QVERIFY(!log.lines().isEmpty());
    const QString debugTag = u' ' + Logger::prefix(Logger::Level::Debug) + u' ';
    for (const QString &line : log.linesContaining(u"SECRET_"_s))
        QVERIFY2(line.contains(debugTag), qPrintable(line));
}

QTEST_MAIN(CommandHandlerTests)
#include "CommandHandlerTests.moc"
