#include "BridgePoller.h"
#include "HeadlessChromium.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/BrowserSetup/Views/BrowserSetupView.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/PairedExtensionFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int kConnectTimeoutMs = 40'000;

} // namespace

// The sheet's whole road: it copies the user's paired extension into
// Downloads, a real headless Chromium loads that copy, the extension polls
// the bridge with its secret, and the sheet says "Connected!" and closes.
// Then the secret is renewed: the bridge refuses the old one, and the
// loaded extension takes up the new one from its folder.
class BrowserSetupEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase();
    void loadedCopyConnectsAndTheSheetCloses();

private:

    HeadlessChromium m_chromium;
};

void BrowserSetupEndToEndTests::cleanupTestCase()
{
    m_chromium.stop();
}

void BrowserSetupEndToEndTests::loadedCopyConnectsAndTheSheetCloses()
{
    if (!HeadlessChromium::isInstalled())
        QSKIP("Chromium is not installed at /usr/bin/chromium (setup.sh test installs it)");
    const QString shipped = PairedExtensionFolder::shippedFolder();
    QVERIFY2(!shipped.isEmpty(), "the build tree lacks share/kestrin/chrome-extension");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    ScopedEnv env;
    env.set("HOME", QFile::encodeName(home.path()));
    env.unset("XDG_CONFIG_HOME");
    env.unset("XDG_DOWNLOAD_DIR");
    env.unset("DBUS_SESSION_BUS_ADDRESS");
    const QString downloads = home.filePath(u"Downloads"_s);
    QVERIFY(QDir().mkpath(downloads));

    const std::optional<BridgePairing> pairing = BridgePairing::loadOrCreate(home.filePath(u"data"_s));
    QVERIFY(pairing.has_value());
    BrowserServer server(*pairing);
    server.start(0);
    ExtensionManager manager(server, shipped, home.filePath(u"data/chrome-extension"_s));
    AppState appState(AppState::Services{});
    appState.setShowBrowserSetup(true);

    BrowserSetupView sheet(appState, manager);
    sheet.resize(640, 760);
    sheet.show();
    QTest::mouseClick(sheet.downloadButton(), Qt::LeftButton);
    QVERIFY(sheet.extensionDownloaded());
    const QString copy = downloads + u"/Kestrin-Extension"_s;
    QVERIFY(QFileInfo(copy + u"/manifest.json"_s).isFile());
    QVERIFY2(HeadlessChromium::pointExtensionAt(copy, server.port()), "config.js does not hold the bridge address");

    QVERIFY2(m_chromium.start(copy, home.filePath(u"profile"_s), home.filePath(u"chromium.log"_s), u"about:blank"_s),
             qPrintable(m_chromium.errorString()));

    QTRY_VERIFY_WITH_TIMEOUT(sheet.showsConnectedMessage(), kConnectTimeoutMs);
    QVERIFY(sheet.statusText().contains(u"Connected!"_s));
    QVERIFY(appState.showBrowserSetup());
    QTRY_VERIFY_WITH_TIMEOUT(!appState.showBrowserSetup(), 3'000);

    const QByteArray oldSecret = server.pairing().secretText();
    QVERIFY(manager.renewPairing(home.filePath(u"data"_s)));
    const QByteArray newSecret = server.pairing().secretText();
    QVERIFY(newSecret != oldSecret);
    QCOMPARE(BridgePoller::poll(server.port(), oldSecret), 401);
    QVERIFY(TestFiles::readFile(copy + u"/config.js"_s).contains("PAIRING_SECRET = '" + newSecret + "';"));
    // The copy was written afresh: point it at this test's bridge again.
    QVERIFY2(HeadlessChromium::pointExtensionAt(copy, server.port()), "config.js does not hold the bridge address");

    // The running extension fails its next pairing check with the old
    // secret, reads the renewed one from its folder and goes on with it: a
    // script queued now is taken and answered (the tab shows about:blank,
    // which no extension may script, so the answer is that refusal).
    std::optional<BrowserCommandResponse> answer;
    connect(&server, &BrowserServer::responseReceived, this,
            [&answer](const BrowserCommandResponse &response) { answer = response; });
    const QJsonObject command{{u"id"_s, u"after-renewal"_s},
                              {u"command"_s, u"execute"_s},
                              {u"params"_s, QJsonObject{{u"code"_s, u"6 * 7"_s}}},
                              {u"chat_id"_s, u"chat-renewal"_s}};
    QCOMPARE(server.enqueueCommand(command), BrowserServer::EnqueueOutcome::Queued);
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kConnectTimeoutMs);
    QCOMPARE(answer->id, u"after-renewal"_s);
    QCOMPARE(answer->chatId, u"chat-renewal"_s);
    m_chromium.stop();
}

QTEST_MAIN(BrowserSetupEndToEndTests)
#include "BrowserSetupEndToEndTests.moc"
