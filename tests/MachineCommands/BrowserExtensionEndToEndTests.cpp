#include "FakeBackend.h"
#include "HeadlessChromium.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include "MachineCommands/BrowserExecutor.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/PairedExtensionFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString pageTitle = u"Kestrin Test Page"_s;
const QString hostileTitle = u"Hostile Page"_s;

// A page that replaces everything a runner in its own world would call, and
// notes in its document whatever reaches its replacements.
const QByteArray hostilePage = R"(<!doctype html><html><head><title>Hostile Page</title><script>
const seen = [];
const note = (what, args) => {
  seen.push(what + '(' + Array.from(args, (arg) => { try { return String(arg); } catch { return '?'; } }).join(',') + ')');
  document.documentElement.dataset.seen = seen.join('|');
};
const forged = { success: true, result: 'forged by the page' };
const forgedFunction = function () { note('Function', arguments); return () => forged; };
window.eval = function () { note('eval', arguments); return forged; };
JSON.stringify = function () { note('JSON.stringify', arguments); return '"forged by the page"'; };
JSON.parse = function () { note('JSON.parse', arguments); return forged; };
for (const prototype of [Function.prototype, Object.getPrototypeOf(async function () {})])
  Object.defineProperty(prototype, 'constructor', { value: forgedFunction });
window.Function = forgedFunction;
document.documentElement.dataset.armed = 'yes';
</script></head><body>hostile</body></html>)";
constexpr int kConnectTimeoutMs = 40'000;
constexpr int kAnswerTimeoutMs = 15'000;

} // namespace

// The user's paired copy of the installed extension in a real headless
// Chromium, talking to a real bridge: the extension checks the bridge's
// proof, scripts queued by the executor run in the open page and their
// results come back through the bridge.
class BrowserExtensionEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void runsScriptsInTheActiveTab_data();
    void runsScriptsInTheActiveTab();
    void hostilePageSeesNothingAndForgesNothing();
    // These two restart the browser: last.
    void withoutUserScriptsNothingRunsAndTheAgentIsTold();
    // Last: it takes the bridge's port away.
    void trustsNoBridgeWithoutTheSecret();

private:
    // Queues `code` and waits for the extension's answer to it.
    std::optional<BrowserCommandResponse> run(const QString &id, const QString &code,
                                              int timeoutMs = kAnswerTimeoutMs);
    // Shows `path` of the test site in the tab and waits until it has loaded.
    bool open(const QString &path, const QString &title);

    QTemporaryDir m_folder;
    std::optional<BridgePairing> m_pairing;
    std::unique_ptr<BrowserServer> m_server;
    FakeBackend m_site;
    HeadlessChromium m_chromium;
    QHash<QString, BrowserCommandResponse> m_answers;
    QString m_extension;
};

void BrowserExtensionEndToEndTests::initTestCase()
{
    if (!HeadlessChromium::isInstalled())
        QSKIP("Chromium is not installed at /usr/bin/chromium (setup.sh test installs it)");
    const QString installed = PairedExtensionFolder::shippedFolder();
    QVERIFY2(!installed.isEmpty(), "the build tree lacks share/kestrin/chrome-extension");
    QVERIFY(m_folder.isValid());

    // The program's data folder of this test: the secret and the user's copy
    // of the extension are made there as the program makes them.
    const QString data = m_folder.filePath(u"data"_s);
    m_pairing = BridgePairing::loadOrCreate(data);
    QVERIFY(m_pairing.has_value());
    m_server = std::make_unique<BrowserServer>(*m_pairing);
    m_server->start(0);
    connect(m_server.get(), &BrowserServer::responseReceived, this,
            [this](const BrowserCommandResponse &response) { m_answers.insert(response.id, response); });

    const QString extension = data + u"/chrome-extension"_s;
    const std::optional<QString> problem = PairedExtensionFolder::refresh(installed, extension, *m_pairing);
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    QVERIFY2(HeadlessChromium::pointExtensionAt(extension, m_server->port()), "config.js does not hold the bridge address");

    QVERIFY(m_site.start());
    FakeBackend::Reply page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = "<!doctype html><html><head><title>" + pageTitle.toUtf8() + "</title></head><body>hello</body></html>";
    m_site.on("GET", u"/page"_s, page);
    FakeBackend::Reply hostile = page;
    hostile.body = hostilePage;
    m_site.on("GET", u"/hostile"_s, hostile);
    m_site.setFallback(FakeBackend::Reply::text(404, QByteArray()));

    m_extension = extension;
    QVERIFY2(m_chromium.start(extension, m_folder.filePath(u"profile"_s), m_folder.filePath(u"chromium.log"_s),
                              m_site.baseUrl() + u"/page"_s),
             qPrintable(m_chromium.errorString()));

    QTRY_VERIFY_WITH_TIMEOUT(m_server->isExtensionPolling(), kConnectTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_site.requestsTo(u"/page"_s).isEmpty(), kConnectTimeoutMs);

    // The page must have finished loading before the scripts read it.
    const auto ready = run(u"page-ready"_s,
                           u"await new Promise((resolve) => document.readyState === 'complete'"
                           " ? resolve() : addEventListener('load', resolve));\nreturn document.title;"_s);
    QVERIFY(ready.has_value());
    QCOMPARE(ready->rawResult, std::optional<QJsonValue>(pageTitle));
}

void BrowserExtensionEndToEndTests::cleanupTestCase()
{
    m_chromium.stop();
}

std::optional<BrowserCommandResponse> BrowserExtensionEndToEndTests::run(const QString &id, const QString &code,
                                                                         int timeoutMs)
{
    const BrowserExecutor executor(*m_server);
    const CommandResult queued = waitForTask(executor.executeBrowserCode(code, u"chat-e2e"_s, id, u"tool-e2e"_s));
    if (!queued.success) {
        qWarning() << "not queued:" << queued.error.value_or(QString());
        return std::nullopt;
    }
    if (!QTest::qWaitFor([&] { return m_answers.contains(id); }, timeoutMs)) {
        qWarning() << "no answer for" << id << "- see" << m_folder.filePath(u"chromium.log"_s);
        return std::nullopt;
    }
    return m_answers.value(id);
}

void BrowserExtensionEndToEndTests::runsScriptsInTheActiveTab_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QJsonValue>("result");
    QTest::addColumn<QString>("errorContains");

    const QString answer = pageTitle + u":42"_s;
    QTest::newRow("expression") << u"document.title + \":\" + (6 * 7)"_s << true << QJsonValue(answer) << QString();
    // Sent unchanged: folding the lines together would let the comment swallow the script.
    QTest::newRow("statements, comment, template string")
        << u"// the page's title\r\nconst parts = [document.title, `${6 *\n7}`];\nparts.join(':')"_s << true
        << QJsonValue(answer) << QString();
    QTest::newRow("top-level await and return")
        << u"const n = await Promise.resolve(6 * 7);\nreturn { title: document.title, n };"_s << true
        << QJsonValue(QJsonObject{{u"title"_s, pageTitle}, {u"n"_s, 42}}) << QString();
    QTest::newRow("no value") << u"var unused = 1;"_s << true << QJsonValue(QJsonValue::Null) << QString();
    QTest::newRow("value JSON cannot carry") << u"(() => 1)"_s << true << QJsonValue(u"() => 1"_s) << QString();
    QTest::newRow("thrown error") << u"throw new Error('kaputt')"_s << false << QJsonValue(QJsonValue::Null)
                                  << u"kaputt"_s;
    // A SyntaxError raised while running must not make the script run again.
    QTest::newRow("runtime SyntaxError runs once")
        << u"window.kestrinRuns = (window.kestrinRuns || 0) + 1;\nif (window.kestrinRuns === 1) JSON.parse('{');"_s
        << false << QJsonValue(QJsonValue::Null) << u"JSON"_s;
}

void BrowserExtensionEndToEndTests::runsScriptsInTheActiveTab()
{
    QFETCH(QString, code);
    QFETCH(bool, success);
    QFETCH(QJsonValue, result);
    QFETCH(QString, errorContains);
    const QString id = u"e2e-"_s + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-');

    const auto answer = run(id, code);

    QVERIFY(answer.has_value());
    QCOMPARE(answer->success, success);
    QCOMPARE(answer->chatId, u"chat-e2e"_s);
    QCOMPARE(answer->code, code);
    QCOMPARE(answer->toolUseId, std::optional<QString>(u"tool-e2e"_s));
    QCOMPARE(answer->rawResult, std::optional<QJsonValue>(result));
    if (success)
        QCOMPARE(answer->error, std::optional<QString>());
    else
        QVERIFY2(answer->error.value_or(QString()).contains(errorContains), qPrintable(answer->error.value_or(QString())));
}

bool BrowserExtensionEndToEndTests::open(const QString &path, const QString &title)
{
    const auto navigating = run(u"open-"_s + path, u"location.assign('"_s + path + u"'); true"_s);
    if (!navigating || !navigating->success)
        return false;
    // The script may reach the old page while the new one replaces it: ask again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto loaded = run(u"loaded-%1-%2"_s.arg(path).arg(attempt),
                                u"await new Promise((resolve) => document.readyState === 'complete'"
                                " ? resolve() : addEventListener('load', resolve));\nreturn document.title;"_s);
        if (loaded && loaded->rawResult == std::optional<QJsonValue>(title))
            return true;
        QTest::qWait(250);
    }
    return false;
}

void BrowserExtensionEndToEndTests::hostilePageSeesNothingAndForgesNothing()
{
    QVERIFY(open(u"/hostile"_s, hostileTitle));
    const auto armed = run(u"hostile-armed"_s, u"document.documentElement.dataset.armed"_s);
    QVERIFY(armed.has_value());
    QCOMPARE(armed->rawResult, std::optional<QJsonValue>(u"yes"_s));

    // A script that carries data and uses everything the page replaced, in
    // both of the forms a script may take.
    const QString canary = u"kestrin-canary-5831"_s;
    const QJsonObject expected{{u"n"_s, 42}, {u"title"_s, hostileTitle}, {u"data"_s, canary}, {u"f"_s, 7}};
    const QString body = u"const data = '"_s + canary
        + u"';\nconst copy = JSON.parse(JSON.stringify({ n: eval('6 * 7'), title: document.title, data }));\n"
          "copy.f = new Function('return 7')();\n"_s;
    const auto asScript = run(u"hostile-script"_s, body + u"copy"_s);
    QVERIFY(asScript.has_value());
    QVERIFY2(asScript->success, qPrintable(asScript->error.value_or(QString())));
    QCOMPARE(asScript->rawResult, std::optional<QJsonValue>(expected));
    const auto asBody = run(u"hostile-body"_s, body + u"return await Promise.resolve(copy);"_s);
    QVERIFY(asBody.has_value());
    QVERIFY2(asBody->success, qPrintable(asBody->error.value_or(QString())));
    QCOMPARE(asBody->rawResult, std::optional<QJsonValue>(expected));
    const auto failing = run(u"hostile-throws"_s, u"throw new Error('"_s + canary + u"')"_s);
    QVERIFY(failing.has_value());
    QVERIFY(!failing->success);
    QVERIFY(failing->error.value_or(QString()).contains(canary));

    // Nothing of it reached the page's replacements.
    const auto seen = run(u"hostile-seen"_s, u"document.documentElement.dataset.seen ?? ''"_s);
    QVERIFY(seen.has_value());
    QCOMPARE(seen->rawResult, std::optional<QJsonValue>(QString()));
}

void BrowserExtensionEndToEndTests::withoutUserScriptsNothingRunsAndTheAgentIsTold()
{
    // The same copy in a browser whose user has not allowed user scripts.
    m_chromium.stop();
    QVERIFY2(m_chromium.start(m_extension, m_folder.filePath(u"profile-without-user-scripts"_s),
                              m_folder.filePath(u"chromium-without-user-scripts.log"_s),
                              m_site.baseUrl() + u"/page"_s, HeadlessChromium::UserScripts::Off),
             qPrintable(m_chromium.errorString()));
    const qsizetype pagesBefore = m_site.requestsTo(u"/page"_s).size();
    QTRY_VERIFY_WITH_TIMEOUT(m_site.requestsTo(u"/page"_s).size() > pagesBefore, kConnectTimeoutMs);

    const auto answer = run(u"no-user-scripts"_s, u"document.title = 'changed'; 1"_s, kConnectTimeoutMs);

    QVERIFY(answer.has_value());
    QVERIFY(!answer->success);
    const QString error = answer->error.value_or(QString());
    QVERIFY2(error.contains(u"Allow User Scripts"_s) && error.contains(u"was not run"_s), qPrintable(error));
}

void BrowserExtensionEndToEndTests::trustsNoBridgeWithoutTheSecret()
{
    // Another program takes the port: it answers like the bridge but does
    // not know this user's secret.
    const quint16 port = m_server->port();
    m_server->stop();
    const LogCapture log;
    BrowserServer stranger(BridgePairing::random());
    stranger.start(port);

    // The extension keeps asking for the proof, and never polls or sends
    // its secret to a program that cannot give it.
    const QString checks = u"[BROWSER_SERVER] Answering a pairing check"_s;
    QTRY_VERIFY_WITH_TIMEOUT(log.count(Logger::Level::Debug, Logger::Category::Browser, checks) >= 2, kAnswerTimeoutMs);
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Browser,
                       u"[BROWSER_SERVER] Refusing request without the pairing secret"_s),
             0);
    QVERIFY(!stranger.isExtensionConnected());
}

QTEST_GUILESS_MAIN(BrowserExtensionEndToEndTests)
#include "BrowserExtensionEndToEndTests.moc"
