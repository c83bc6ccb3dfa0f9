/*
 * Tests the browser setup sheet against a real bridge: each test gets a fresh temporary HOME with
 * a small shipped extension, a BrowserServer on a random pairing, an ExtensionManager that copies
 * that extension, and an AppState whose showBrowserSetup flag the sheet clears when it closes.
 * connectExtension plays the extension by sending one paired poll. timing() shortens the sheet's
 * delays to 100–300 ms so QTRY waits end quickly. Tests click the sheet's buttons, then check its
 * status text, log lines, the files it wrote and the URLs OpenedLinks recorded.
 */
#include "BridgePoller.h"
#include "LogCapture.h"
#include "OpenedLinks.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/BrowserSetup/Views/BrowserSetupView.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"
#include "Platform/BrowserLauncher/UnavailableBrowserLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The browser setup sheet against the real bridge: the extension's poll
// (carrying the pairing secret) is what the sheet waits for.
class BrowserSetupViewTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void waitsThenClosesAfterTheConnection();
    void alreadyConnectedShowsConnectedAtOnce();
    void downloadMarksTheFirstStepAndRevealsTheCopy();
    void loadStepAsksToAllowUserScripts();
    void failedDownloadIsReportedAndRevealsNothing();
    void neverRevealsAFolderItDidNotWrite();
    void skipClosesAndStopsTheCheck();
    void delayedStepsBelongToTheirSheet();
    void openingTheExtensionsPageWithoutABrowserIsReported();

private:
    // The sheet holds references to the state and manager, so the caller's unique_ptr must drop it
    // before cleanup resets them; it does, because each test function ends first.
    std::unique_ptr<BrowserSetupView> openSheet();
    BrowserSetupView::Timing timing() const;
    // One paired poll, as the extension sends it (no command waits: 204).
    void connectExtension()
    {
        QCOMPARE(BridgePoller::poll(m_server->port(), m_server->pairing().secretText()), 204);
        // The manager counts as connected as soon as the poll returns, before any sheet tick.
        QVERIFY(m_manager->isExtensionConnected());
    }

    // A member, so the variables unset in initTestCase stay unset for the whole run; each init
    // sets HOME again.
    ScopedEnv m_env;
    std::unique_ptr<QTemporaryDir> m_home;
    // Declared before the manager, which takes a reference to the server.
    std::unique_ptr<BrowserServer> m_server;
    std::unique_ptr<ExtensionManager> m_manager;
    std::unique_ptr<AppState> m_appState;
};

void BrowserSetupViewTests::initTestCase()
{
    // No file manager answers, so the reveal takes its fallback.
    m_env.unset("DBUS_SESSION_BUS_ADDRESS");
    // With these unset, the Downloads folder the sheet writes to is HOME/Downloads, and init
    // points HOME at a new temporary directory for each test.
    m_env.unset("XDG_CONFIG_HOME");
    m_env.unset("XDG_DOWNLOAD_DIR");
}

void BrowserSetupViewTests::init()
{
    // A new directory per test, so a copy or a planted folder from one test never reaches the
    // next.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_env.set("HOME", QFile::encodeName(m_home->path()));
    QVERIFY(QDir().mkpath(m_home->path() + u"/Downloads"_s));
    const QString shipped = m_home->path() + u"/bundle/chrome-extension"_s;
    // A minimal shipped extension; the copy's config.js must come out holding the bridge's secret,
    // which the download test checks.
    QVERIFY(TestFiles::writeFile(shipped + u"/manifest.json"_s, R"({"name": "Kestrin"})"));
    QVERIFY(TestFiles::writeFile(shipped + u"/config.js"_s, "export const PAIRING_SECRET = '';\n"));

    // Port 0, so the port in use is read back through port() wherever a poll needs it.
    m_server = std::make_unique<BrowserServer>(BridgePairing::random());
    m_server->start(0);
    m_manager = std::make_unique<ExtensionManager>(*m_server, shipped, m_home->path() + u"/data/chrome-extension"_s);
    m_appState = std::make_unique<AppState>(AppState::Services{});
    // The sheet starts as shown; tests detect closing or skipping when this flag turns false.
    m_appState->setShowBrowserSetup(true);
}

void BrowserSetupViewTests::cleanup()
{
    // Reverse order of use: the manager before the server it refers to, and the home directory
    // last because every path lives under it.
    m_appState.reset();
    m_manager.reset();
    m_server.reset();
    m_home.reset();
}

BrowserSetupView::Timing BrowserSetupViewTests::timing() const
{
    BrowserSetupView::Timing timing;
    timing.checkInterval = 100ms;
    timing.revealDelay = 100ms;
    timing.confirmationDuration = 300ms;
    timing.closeDelay = 300ms;
    return timing;
}

std::unique_ptr<BrowserSetupView> BrowserSetupViewTests::openSheet()
{
    auto sheet = std::make_unique<BrowserSetupView>(*m_appState, *m_manager, timing());
    sheet->resize(640, 760);
    sheet->show();
    return sheet;
}

void BrowserSetupViewTests::waitsThenClosesAfterTheConnection()
{
    LogCapture log;
    auto sheet = openSheet();
    // statusText joins two texts with " | "; while waiting, the check button reads "Check
    // Connection" and stays disabled.
    QCOMPARE(sheet->statusText(), u"Waiting for extension to connect... | Check Connection"_s);
    QVERIFY(!sheet->checkConnectionButton()->isEnabled());
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Browser, u"Started checking for extension connection"_s), 1);

    connectExtension();
    QVERIFY(m_manager->isExtensionConnected());
    // The sheet notices at its next tick; the poll itself runs the event
    // loop, so on a busy machine that tick may already have come.
    QTRY_VERIFY(sheet->showsConnectedMessage());
    QCOMPARE(sheet->statusText(), u"Connected!"_s);
    QVERIFY(!sheet->isConnectionTimerActive());
    QVERIFY(m_appState->showBrowserSetup());
    QTRY_VERIFY(!m_appState->showBrowserSetup());
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Browser,
                       u"✅ Extension connection detected - auto-completing setup"_s),
             1);
}

void BrowserSetupViewTests::alreadyConnectedShowsConnectedAtOnce()
{
    connectExtension();
    auto sheet = openSheet();
    // Connected before the sheet opened: the second part already reads "Connected!" without
    // waiting for a tick.
    QCOMPARE(sheet->statusText(), u"Waiting for extension to connect... | Connected!"_s);
    // The first tick comes a check interval after the start, then the close.
    QTRY_VERIFY(!m_appState->showBrowserSetup());
}

void BrowserSetupViewTests::downloadMarksTheFirstStepAndRevealsTheCopy()
{
    OpenedLinks links;
    auto sheet = openSheet();
    QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);

    QVERIFY(sheet->extensionDownloaded());
    QVERIFY(sheet->isShowingDownloadSuccess());
    // The notice covers none of the buttons.
    const QWidget *notice = sheet->findChild<QWidget *>(u"downloadConfirmation"_s);
    QVERIFY(notice && notice->isVisible());
    // Hidden buttons are skipped, since an overlap with them cannot be seen.
    for (const QPushButton *button : {sheet->skipButton(), sheet->checkConnectionButton(),
                                      sheet->openExtensionsButton(), sheet->showDownloadsButton()}) {
        if (!button->isVisible())
            continue;
        // The button's rectangle is mapped into the sheet's coordinates before it is compared with
        // the notice's geometry.
        const QRect buttonRect(button->mapTo(sheet.get(), QPoint(0, 0)), button->size());
        QVERIFY2(!notice->geometry().intersects(buttonRect), qPrintable(button->text()));
    }
    QCOMPARE(sheet->downloadButton()->text(), u"✓ Downloaded to Downloads"_s);
    QVERIFY(!sheet->downloadButton()->isEnabled());
    // A finished step number carries the colour 52, 199, 89 in its style sheet.
    QVERIFY(sheet->downloadStepNumber()->styleSheet().contains(u"52, 199, 89"_s));
    const QString copy = m_home->path() + u"/Downloads/Kestrin-Extension"_s;
    QVERIFY(QFileInfo(copy + u"/manifest.json"_s).isFile());
    // The copy is the paired one: it carries this bridge's secret.
    QFile config(copy + u"/config.js"_s);
    QVERIFY(config.open(QIODevice::ReadOnly));
    QVERIFY(config.readAll().contains(m_server->pairing().secretText()));

    // Revealed a moment later (no file manager here: the Downloads folder opens).
    QVERIFY(links.opened.isEmpty());
    // The reveal runs only after revealDelay (100 ms here), hence the wait.
    QTRY_COMPARE(links.opened.size(), 1);
    QCOMPARE(links.opened.constFirst(), QUrl::fromLocalFile(m_home->path() + u"/Downloads"_s));
    // The success notice goes after confirmationDuration, but the downloaded state stays.
    QTRY_VERIFY(!sheet->isShowingDownloadSuccess());
    QVERIFY(sheet->extensionDownloaded());
}

void BrowserSetupViewTests::loadStepAsksToAllowUserScripts()
{
    // Without the switch the extension runs no script at all.
    auto sheet = openSheet();
    QStringList texts;
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        if (label->isVisibleTo(sheet.get()))
            texts << label->text();
    const QStringList expected{u"1. Click 'Load unpacked'"_s, u"2. Navigate to Downloads folder"_s,
                               u"3. Select 'Kestrin-Extension' folder"_s,
                               u"4. Click 'Details' on it and switch on 'Allow User Scripts'"_s};
    for (const QString &line : expected)
        QVERIFY2(texts.contains(line), qPrintable(line));
    // Step 4 must come after step 1 in the label order found.
    QVERIFY(texts.indexOf(expected.last()) > texts.indexOf(expected.first()));
}

void BrowserSetupViewTests::failedDownloadIsReportedAndRevealsNothing()
{
    OpenedLinks links;
    LogCapture log;
    // Without Downloads the copy fails with "Could not find Downloads directory".
    QVERIFY(QDir(m_home->path() + u"/Downloads"_s).removeRecursively());
    auto sheet = openSheet();
    QVERIFY(sheet->downloadFailureLabel()->isHidden());
    QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
    QVERIFY(!sheet->extensionDownloaded());
    QVERIFY(!sheet->isShowingDownloadSuccess());
    QVERIFY(sheet->downloadButton()->isEnabled());
    QCOMPARE(sheet->downloadButton()->text(), u"Download Extension"_s);
    QCOMPARE(log.count(Logger::Level::Error, Logger::Category::Browser, u"Failed to download extension"_s), 1);
    QVERIFY(!sheet->downloadFailureLabel()->isHidden());
    QCOMPARE(sheet->downloadFailureLabel()->text(),
             u"Failed to download extension to Downloads folder: Could not find Downloads directory"_s);
    // Nothing is revealed, not even later.
    QTest::qWait(int(timing().revealDelay.count()) * 3);
    QVERIFY(links.opened.isEmpty());

    // Once the copy works the report goes.
    QVERIFY(QDir().mkpath(m_home->path() + u"/Downloads"_s));
    QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
    QVERIFY(sheet->extensionDownloaded());
    QVERIFY(sheet->downloadFailureLabel()->isHidden());
}

void BrowserSetupViewTests::neverRevealsAFolderItDidNotWrite()
{
    // Someone else's "Kestrin-Extension" waits in Downloads, and the copy
    // fails: the user's own copy cannot be made where the program keeps it.
    const QString planted = m_home->path() + u"/Downloads/Kestrin-Extension"_s;
    QVERIFY(TestFiles::writeFile(planted + u"/manifest.json"_s, R"({"name": "Not Kestrin"})"));
    // A file named blocked means blocked/chrome-extension cannot be created, so the manager's own
    // copy fails before anything reaches Downloads.
    QVERIFY(TestFiles::writeFile(m_home->path() + u"/blocked"_s, "a file, not a folder"));
    ExtensionManager manager(*m_server, m_home->path() + u"/bundle/chrome-extension"_s,
                             m_home->path() + u"/blocked/chrome-extension"_s);
    BrowserSetupView sheet(*m_appState, manager, timing());
    sheet.resize(640, 760);
    sheet.show();
    // Created after the sheet is shown, so only what the clicks cause is recorded.
    OpenedLinks links;
    LogCapture log;

    QTest::mouseClick(sheet.downloadButton(), Qt::LeftButton);
    QVERIFY(!sheet.extensionDownloaded());
    QVERIFY(!sheet.downloadFailureLabel()->isHidden());
    QVERIFY(sheet.downloadFailureLabel()->text().startsWith(u"Failed to download extension to Downloads folder: "_s));
    QTest::qWait(int(timing().revealDelay.count()) * 3);
    QVERIFY(links.opened.isEmpty());

    // Asked to show it, the sheet opens the Downloads folder and selects nothing.
    QTest::mouseClick(sheet.showDownloadsButton(), Qt::LeftButton);
    // Exactly one URL: the folder itself, not the planted extension inside it.
    QCOMPARE(links.opened, QList<QUrl>{QUrl::fromLocalFile(m_home->path() + u"/Downloads"_s)});
    QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Browser,
                       u"The Kestrin-Extension in Downloads was not copied there by Kestrin, opening Downloads folder"_s),
             1);
    QVERIFY(log.messages(Logger::Level::Info, Logger::Category::Browser)
                .filter(u"Revealed extension in Finder"_s)
                .isEmpty());
    // The planted folder is left as it was.
    QCOMPARE(TestFiles::readFile(planted + u"/manifest.json"_s), QByteArray(R"({"name": "Not Kestrin"})"));
}

void BrowserSetupViewTests::skipClosesAndStopsTheCheck()
{
    LogCapture log;
    auto sheet = openSheet();
    QVERIFY(sheet->isConnectionTimerActive());
    QTest::mouseClick(sheet->skipButton(), Qt::LeftButton);
    QVERIFY(!m_appState->showBrowserSetup());
    QVERIFY(!sheet->isConnectionTimerActive());
    // Skipping also ends any check in progress, not just the timer.
    QVERIFY(!sheet->isCheckingConnection());
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::Browser, u"User skipped browser setup"_s), 1);
    // No later tick notices anything.
    connectExtension();
    // Three check intervals at 100 ms, time enough for a tick that had survived the skip.
    QTest::qWait(300);
    QVERIFY(!sheet->showsConnectedMessage());
}

void BrowserSetupViewTests::delayedStepsBelongToTheirSheet()
{
    OpenedLinks links;
    // The first sheet sees the extension connect and schedules its close;
    // then it goes (skipped) before that close is due.
    BrowserSetupView::Timing firstTiming = timing();
    // Delays long enough that the reveal, the confirmation and the close are all still pending
    // when the first sheet is destroyed.
    firstTiming.revealDelay = 800ms;
    firstTiming.confirmationDuration = 800ms;
    firstTiming.closeDelay = 800ms;
    auto first = std::make_unique<BrowserSetupView>(*m_appState, *m_manager, firstTiming);
    first->show();
    QTest::mouseClick(first->downloadButton(), Qt::LeftButton);
    connectExtension();
    QTRY_VERIFY(first->showsConnectedMessage());
    first->hide();
    first.reset();
    // The flag is put back by hand, as the first sheet's close never ran.
    m_appState->setShowBrowserSetup(false);

    // A sheet opened later is the user's: nothing of the first one closes it.
    m_appState->setShowBrowserSetup(true);
    BrowserSetupView::Timing slow = timing();
    // A 10 s interval keeps the second sheet's own check from ticking within the 1 s wait, so any
    // close seen there would come from the first sheet.
    slow.checkInterval = 10s;
    BrowserSetupView second(*m_appState, *m_manager, slow);
    second.show();
    // Longer than the first sheet's 800 ms delays, so any step of it that outlived it would have
    // run.
    QTest::qWait(1000);
    QVERIFY(m_appState->showBrowserSetup());
    QVERIFY(!second.isShowingDownloadSuccess());
    QVERIFY(!second.extensionDownloaded());
    // The first sheet's reveal never ran either.
    QVERIFY(links.opened.isEmpty());
}

void BrowserSetupViewTests::openingTheExtensionsPageWithoutABrowserIsReported()
{
    OpenedLinks links;
    // The launcher's message becomes the end of the logged error, as the next check expects.
    ExtensionManager manager(*m_server, m_home->path() + u"/bundle/chrome-extension"_s,
                             m_home->path() + u"/data/chrome-extension"_s,
                             std::make_unique<UnavailableBrowserLauncher>(u"no browser can be started here"_s));
    BrowserSetupView sheet(*m_appState, manager, timing());
    sheet.show();
    LogCapture log;

    QTest::mouseClick(sheet.openExtensionsButton(), Qt::LeftButton);

    // Exactly one error line, and the sheet neither closes nor stops checking.
    QCOMPARE(log.messages(Logger::Level::Error, Logger::Category::Browser),
             QStringList{u"Failed to open Chrome extensions page: no browser can be started here"_s});
    // The sheet goes on: the next steps still work and it still waits for the extension.
    QVERIFY(sheet.isConnectionTimerActive());
    QTest::mouseClick(sheet.downloadButton(), Qt::LeftButton);
    QVERIFY(sheet.extensionDownloaded());
}

QTEST_MAIN(BrowserSetupViewTests)
#include "BrowserSetupViewTests.moc"
