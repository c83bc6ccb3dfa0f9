#include "BackendTestServer.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"
#include "MachineCommands/ResponseManager.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(CommandResult)
Q_DECLARE_METATYPE(FakeBackend::Reply)

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

const QString reportPath = u"/run-command-result"_s;
const QString uploadPath = u"/storage/documents"_s;
const QString documentUrl = u"https://cdn.example.com/screenshots/doc-7.png"_s;

// Picture bytes with a quote, CR/LF and a NUL in them, which the upload must carry unchanged.
const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n\0\"--x\r\n", 16);

QString pngDataUrl()
{
    return u"data:image/png;base64,"_s + QString::fromLatin1(picture.toBase64());
}

CommandResult resultWith(std::optional<QString> screenshot, std::optional<QString> imageUrl = std::nullopt)
{
    CommandResult result = CommandResult::succeeded(u"done"_s);
    result.screenshotDataUrl = std::move(screenshot);
    result.imageUrl = std::move(imageUrl);
    return result;
}

QByteArray expectedUpload(const QByteArray &boundary)
{
    return "--" + boundary + "\r\n"
           "Content-Disposition: form-data; name=\"file\"; filename=\"screenshot.png\"\r\n"
           "Content-Type: image/png\r\n\r\n"
        + picture + "\r\n"
           "--" + boundary + "\r\n"
           "Content-Disposition: form-data; name=\"folder\"\r\n\r\n"
           "screenshots\r\n"
           "--" + boundary + "--\r\n";
}

} // namespace

class ResponseManagerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void bodyHoldsTheResult_data();
    void bodyHoldsTheResult();
    void storedImageWinsOverScreenshot();
    void screenshotInsideJsonTextIsUploadedFirst();
    void failedUploadLeavesTheImageOut_data();
    void failedUploadLeavesTheImageOut();
    void reportFailuresAreLogged_data();
    void reportFailuresAreLogged();
    void withoutTokenNoAuthorizationIsSent();

private:
    void send(const CommandResult &result, const std::optional<QString> &baseUrl = std::nullopt);
    QJsonObject reportBody() const;

    BackendTestServer m_server;
    FakeBackend &m_backend = m_server.backend();
    QTemporaryDir m_vaultDir;
    std::unique_ptr<SupabaseService> m_account;
};

void ResponseManagerTests::initTestCase()
{
    QVERIFY(m_vaultDir.isValid());
    QVERIFY(m_server.start());
    StoredSessionVault::Options options;
    options.folder = m_vaultDir.path();
    options.useKeyring = false;
    m_account = std::make_unique<SupabaseService>(std::make_unique<StoredSessionVault>(options));
    QSignalSpy restored(m_account.get(), &SupabaseService::restoreFinished);
    QVERIFY(restored.wait(10'000));
}

void ResponseManagerTests::init()
{
    m_server.signIn();
    m_backend.clearRequests();
    m_backend.on("POST", reportPath, FakeBackend::Reply::json(200, "{}"));
    const QJsonObject uploaded {{u"document_id"_s, u"doc-7"_s}, {u"document_url"_s, documentUrl}, {u"size"_s, 16}};
    m_backend.on("POST", uploadPath, FakeBackend::Reply::json(200, QJsonDocument(uploaded).toJson()));
}

void ResponseManagerTests::send(const CommandResult &result, const std::optional<QString> &baseUrl)
{
    const ResponseManager manager(*m_account, baseUrl);
    waitForTask(manager.sendCommandResult(u"run_bash"_s, result, u"chat-1"_s));
}

QJsonObject ResponseManagerTests::reportBody() const
{
    const QList<FakeBackend::Request> reports = m_backend.requestsTo(reportPath);
    return reports.size() == 1 ? reports.first().jsonBody() : QJsonObject();
}

void ResponseManagerTests::bodyHoldsTheResult_data()
{
    QTest::addColumn<CommandResult>("result");
    QTest::addColumn<QJsonObject>("expected"); // without "timestamp"

    const QJsonObject always {{u"command"_s, u"run_bash"_s}, {u"chat_id"_s, u"chat-1"_s}};

    QJsonObject failure = always;
    failure.insert(u"success"_s, false);
    failure.insert(u"output"_s, QString());
    failure.insert(u"error"_s, QString());
    QTest::newRow("failure without ids") << CommandResult() << failure;

    CommandResult withIds = CommandResult::succeeded(u"out"_s);
    withIds.error = u"warn"_s;
    withIds.commandId = u"cmd-1"_s;
    withIds.toolUseId = u"tool-1"_s;
    QJsonObject success = always;
    success.insert(u"success"_s, true);
    success.insert(u"output"_s, u"out"_s);
    success.insert(u"error"_s, u"warn"_s);
    success.insert(u"command_id"_s, u"cmd-1"_s);
    success.insert(u"tool_use_id"_s, u"tool-1"_s);
    QTest::newRow("success with ids") << withIds << success;
}

void ResponseManagerTests::bodyHoldsTheResult()
{
    QFETCH(CommandResult, result);
    QFETCH(QJsonObject, expected);

    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
    send(result);

    const QList<FakeBackend::Request> reports = m_backend.requestsTo(reportPath);
    QCOMPARE(reports.size(), 1);
    const FakeBackend::Request &report = reports.first();
    QCOMPARE(report.method, QByteArray("POST"));
    QCOMPARE(report.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(report.header("Authorization"), "Bearer " + m_server.token().toUtf8());
    QVERIFY(!report.body.contains('\n'));

    QJsonObject body = report.jsonBody();
    const QString timestamp = body.take(u"timestamp"_s).toString();
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(timestamp).hasMatch(),
             qPrintable(timestamp));
    const QDateTime sent = QDateTime::fromString(timestamp, Qt::ISODate);
    QVERIFY(sent >= started && sent <= QDateTime::currentDateTimeUtc());
    QCOMPARE(body, expected);
    QVERIFY(m_backend.requestsTo(uploadPath).isEmpty());
}

void ResponseManagerTests::storedImageWinsOverScreenshot()
{
    send(resultWith(pngDataUrl(), u"https://cdn.example.com/stored.png"_s));

    QVERIFY(m_backend.requestsTo(uploadPath).isEmpty());
    const QJsonObject body = reportBody();
    QCOMPARE(body.value(u"image_url"_s).toString(), u"https://cdn.example.com/stored.png"_s);
    QVERIFY(!body.contains(u"document_id"_s));
}

void ResponseManagerTests::screenshotInsideJsonTextIsUploadedFirst()
{
    const QString payload = u"{\"dataUrl\":\""_s + pngDataUrl() + u"\",\"width\":1}"_s;
    const LogCapture log;

    send(resultWith(payload));

    const QList<FakeBackend::Request> requests = m_backend.requests();
    QCOMPARE(requests.size(), 2);
    const FakeBackend::Request &upload = requests.at(0);
    QCOMPARE(upload.path, uploadPath);
    QCOMPARE(upload.header("Authorization"), "Bearer " + m_server.token().toUtf8());
    const QRegularExpressionMatch contentType =
        QRegularExpression(u"^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"_s)
            .match(QString::fromLatin1(upload.header("Content-Type")));
    QVERIFY2(contentType.hasMatch(), upload.header("Content-Type").constData());
    QCOMPARE(upload.body, expectedUpload(contentType.captured(1).toLatin1()));

    QCOMPARE(requests.at(1).path, reportPath);
    const QJsonObject body = reportBody();
    QCOMPARE(body.value(u"image_url"_s).toString(), documentUrl);
    QCOMPARE(body.value(u"document_id"_s).toString(), u"doc-7"_s);
    QCOMPARE(log.messages(Level::Error, Category::Command), QStringList());
}

void ResponseManagerTests::failedUploadLeavesTheImageOut_data()
{
    QTest::addColumn<QString>("screenshot");
    QTest::addColumn<FakeBackend::Reply>("uploadReply");
    QTest::addColumn<int>("uploads");
    QTest::addColumn<QString>("logged"); // the upload's own line, or its start when a reason follows

    const FakeBackend::Reply fine = FakeBackend::Reply::json(200, R"({"document_id":"d","document_url":"u"})");

    QTest::newRow("JPEG") << u"data:image/jpeg;base64,/9j/4AAQ"_s << fine << 0
                          << u"[SCREENSHOT] Failed to parse data URL"_s;
    QTest::newRow("nothing after the marker") << u"\"data:image/png;base64,\"\""_s << fine << 0
                                              << u"[SCREENSHOT] Failed to parse data URL"_s;
    QTest::newRow("line break in Base64") << u"data:image/png;base64,iVBO\nRw0K"_s << fine << 0
                                          << u"[SCREENSHOT] Failed to decode base64 data"_s;
    QTest::newRow("URL-safe Base64") << u"data:image/png;base64,iV-_Rw0K"_s << fine << 0
                                     << u"[SCREENSHOT] Failed to decode base64 data"_s;
    QTest::newRow("refused") << pngDataUrl() << FakeBackend::Reply::json(500, "{}") << 1
                             << u"[SCREENSHOT] Upload failed with status: 500"_s;
    QTest::newRow("201 is no success") << pngDataUrl() << FakeBackend::Reply::json(201, "{}") << 1
                                       << u"[SCREENSHOT] Upload failed with status: 201"_s;
    QTest::newRow("reply without the strings")
        << pngDataUrl() << FakeBackend::Reply::json(200, R"({"document_id":7,"document_url":"u"})") << 1
        << u"[SCREENSHOT] Failed to parse upload response"_s;
    FakeBackend::Reply dropped = fine;
    dropped.closeMidReply = true;
    QTest::newRow("connection dropped") << pngDataUrl() << dropped << 1 << u"[SCREENSHOT] Upload error: "_s;
}

void ResponseManagerTests::failedUploadLeavesTheImageOut()
{
    QFETCH(QString, screenshot);
    QFETCH(FakeBackend::Reply, uploadReply);
    QFETCH(int, uploads);
    QFETCH(QString, logged);

    m_backend.on("POST", uploadPath, uploadReply);
    const LogCapture log;

    send(resultWith(screenshot));

    QCOMPARE(m_backend.requestsTo(uploadPath).size(), uploads);
    const QJsonObject body = reportBody();
    QCOMPARE(body.value(u"output"_s).toString(), u"done"_s);
    QVERIFY(!body.contains(u"image_url"_s) && !body.contains(u"document_id"_s));
    const QStringList lines = log.messages(Level::Error, Category::Command);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(logged), qPrintable(lines.first()));
    QCOMPARE(lines.last(), u"[RUN_COMMAND] Failed to upload screenshot"_s);
}

void ResponseManagerTests::reportFailuresAreLogged_data()
{
    QTest::addColumn<std::optional<QString>>("baseUrl"); // empty: the fake backend
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QString>("logged"); // empty: nothing
    QTest::addColumn<bool>("reasonFollows");

    const std::optional<QString> backend;
    QTest::newRow("200") << backend << 200 << 1 << QString() << false;
    QTest::newRow("201") << backend << 201 << 1 << u"[RUN_COMMAND] Failed to send command result. Status code: 201"_s
                         << false;
    QTest::newRow("503") << backend << 503 << 1 << u"[RUN_COMMAND] Failed to send command result. Status code: 503"_s
                         << false;
    QTest::newRow("no connection") << std::optional<QString>(u"http://127.0.0.1:1"_s) << 200 << 0
                                   << u"[RUN_COMMAND] Failed to send command result: "_s << true;
    QTest::newRow("no URL") << std::optional<QString>(u"http://bad host"_s) << 200 << 0
                            << u"[RUN_COMMAND] Invalid URL for command result endpoint"_s << false;
}

void ResponseManagerTests::reportFailuresAreLogged()
{
    QFETCH(std::optional<QString>, baseUrl);
    QFETCH(int, status);
    QFETCH(int, reports);
    QFETCH(QString, logged);
    QFETCH(bool, reasonFollows);

    m_backend.on("POST", reportPath, FakeBackend::Reply::json(status, "{}"));
    const LogCapture log;

    send(CommandResult::succeeded(u"done"_s), baseUrl);

    QCOMPARE(m_backend.requestsTo(reportPath).size(), reports);
    const QStringList lines = log.messages(Level::Error, Category::Command);
    if (logged.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else if (reasonFollows) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(logged) && lines.first().size() > logged.size(), qPrintable(lines.first()));
    } else {
        QCOMPARE(lines, QStringList {logged});
    }
}

void ResponseManagerTests::withoutTokenNoAuthorizationIsSent()
{
    m_server.signOut();

    send(resultWith(pngDataUrl()));

    const QList<FakeBackend::Request> requests = m_backend.requests();
    QCOMPARE(requests.size(), 2);
    for (const FakeBackend::Request &request : requests)
        QVERIFY2(!request.headers.contains("authorization"), qPrintable(request.path));
    QCOMPARE(reportBody().value(u"document_id"_s).toString(), u"doc-7"_s);
}

QTEST_GUILESS_MAIN(ResponseManagerTests)
#include "ResponseManagerTests.moc"
