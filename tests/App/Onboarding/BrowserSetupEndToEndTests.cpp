/*
 * Drives the browser-setup sheet against a real headless Chromium. The test sets up a temporary
 * home, a pairing, a bridge server and an extension manager. It clicks the sheet's download
 * button, rewrites the copied extension's config to reach this test's bridge port, launches
 * Chromium on that copy, and waits for the sheet to report the connection and close. Chromium runs
 * in its own process group so that stopChromium can end it together with its children, both at the
 * end of the test and in cleanupTestCase if a check failed first.
 */
#include "ScopedEnv.h"

#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/BrowserSetup/Views/BrowserSetupView.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/PairedExtensionFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString chromiumPath = u"/usr/bin/chromium"_s;
// Allows time for Chromium to start, load the unpacked extension and make its first poll to the
// bridge.
constexpr int kConnectTimeoutMs = 40'000;

// Points the copy at the test's bridge instead of the program's fixed port,
// as the commands test does.
bool pointExtensionAt(const QString &folder, quint16 port)
{
    QFile config(folder + u"/config.js"_s);
    if (!config.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = config.readAll();
    config.close();
    // If the shipped config does not hold this exact address, nothing is written and false tells
    // the caller the rewrite failed.
    const QByteArray fixedAddress = "http://localhost:9876";
    if (!text.contains(fixedAddress))
        return false;
    text.replace(fixedAddress, "http://localhost:" + QByteArray::number(port));
    // The file is reopened with Truncate so the new text replaces the old, and success needs every
    // byte written.
    return config.open(QIODevice::WriteOnly | QIODevice::Truncate) && config.write(text) == text.size();
}

} // namespace

// The sheet's whole road: it copies the user's paired extension into
// Downloads, a real headless Chromium loads that copy, the extension polls
// the bridge with its secret, and the sheet says "Connected!" and closes.
class BrowserSetupEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase();
    void loadedCopyConnectsAndTheSheetCloses();

private:
    void stopChromium();

    // Kept as a member so cleanupTestCase can still stop Chromium when a failed check leaves the
    // test function early.
    QProcess m_chromium;
};

void BrowserSetupEndToEndTests::cleanupTestCase()
{
    stopChromium();
}

void BrowserSetupEndToEndTests::stopChromium()
{
    if (m_chromium.state() == QProcess::NotRunning)
        return;
    // The negative pid signals the whole group, which works because setsid at launch made Chromium
    // a group leader whose group id equals its pid.
    const pid_t group = pid_t(m_chromium.processId());
    ::kill(-group, SIGTERM);
    // Ask politely first; if the group has not exited within 5 s, SIGKILL it and wait once more.
    if (!m_chromium.waitForFinished(5'000)) {
        ::kill(-group, SIGKILL);
        m_chromium.waitForFinished(5'000);
    }
}

void BrowserSetupEndToEndTests::loadedCopyConnectsAndTheSheetCloses()
{
    if (!QFileInfo(chromiumPath).isExecutable())
        QSKIP("Chromium is not installed at /usr/bin/chromium (setup.sh test installs it)");
    const QString shipped = PairedExtensionFolder::shippedFolder();
    QVERIFY2(!shipped.isEmpty(), "the build tree lacks share/kestrin/chrome-extension");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Pointing HOME at the temporary folder, with the XDG overrides removed, keeps Downloads and
    // the copied extension inside the temporary home.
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
    // Port 0 here; the bridge's actual port is read back through server.port() when the config is
    // rewritten.
    server.start(0);
    ExtensionManager manager(server, shipped, home.filePath(u"data/chrome-extension"_s));
    AppState appState(AppState::Services{});
    // Starting with the flag set lets the test see the sheet clear it once the connection is made.
    appState.setShowBrowserSetup(true);

    BrowserSetupView sheet(appState, manager);
    sheet.resize(640, 760);
    sheet.show();
    QTest::mouseClick(sheet.downloadButton(), Qt::LeftButton);
    QVERIFY(sheet.extensionDownloaded());
    const QString copy = downloads + u"/Kestrin-Extension"_s;
    QVERIFY(QFileInfo(copy + u"/manifest.json"_s).isFile());
    QVERIFY2(pointExtensionAt(copy, server.port()), "config.js does not hold the bridge address");

    m_chromium.setProgram(chromiumPath);
    // The profile folder under the temporary home gives Chromium a fresh profile, and only the
    // copied extension is loaded.
    m_chromium.setArguments({
        u"--headless=new"_s,
        u"--no-sandbox"_s,
        u"--disable-gpu"_s,
        u"--no-first-run"_s,
        u"--no-default-browser-check"_s,
        u"--user-data-dir="_s + home.filePath(u"profile"_s),
        u"--load-extension="_s + copy,
        u"--disable-extensions-except="_s + copy,
        u"about:blank"_s,
    });
    m_chromium.setChildProcessModifier([] { ::setsid(); });
    m_chromium.setProcessChannelMode(QProcess::MergedChannels);
    // Chromium's merged output goes to a file in the temporary home rather than to the test's
    // output.
    m_chromium.setStandardOutputFile(home.filePath(u"chromium.log"_s));
    m_chromium.start();
    QVERIFY2(m_chromium.waitForStarted(10'000), qPrintable(m_chromium.errorString()));

    QTRY_VERIFY_WITH_TIMEOUT(sheet.showsConnectedMessage(), kConnectTimeoutMs);
    QVERIFY(sheet.statusText().contains(u"Connected!"_s));
    // The flag is still set the moment "Connected!" shows; the sheet clears it within the next 3
    // s.
    QVERIFY(appState.showBrowserSetup());
    QTRY_VERIFY_WITH_TIMEOUT(!appState.showBrowserSetup(), 3'000);
    stopChromium();
}

QTEST_MAIN(BrowserSetupEndToEndTests)
#include "BrowserSetupEndToEndTests.moc"
