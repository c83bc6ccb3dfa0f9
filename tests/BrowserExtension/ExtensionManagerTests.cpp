/*
 * Tests ExtensionManager inside a fresh temporary home folder for each test. init writes a shipped
 * extension there, holding a manifest, a config with an empty pairing secret and a nested script.
 * It then builds a BrowserServer with a random pairing and a clock the test sets, and a manager
 * over that server, the shipped folder and a paired copy under data. Each test calls the manager's
 * copy, reveal, browser-opening, connection or renewal methods, then checks files, permission
 * bits, opened links and the log lines LogCapture collected. Environment changes go through
 * ScopedEnv, and cleanup releases the manager before the server it was built over.
 */
#include "BrowserExtension/ExtensionManager.h"

#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"
#include "Platform/BrowserLauncher/UnavailableBrowserLauncher.h"

#include "BridgePoller.h"
#include "LogCapture.h"
#include "OpenedLinks.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The config as shipped, with an empty secret. Paired copies are checked for the same
// PAIRING_SECRET = '...'; form with the real secret filled in, and renewalPairsOnlyTheNewSecret
// uses this exact text as a Downloads copy that was never paired.
const QByteArray shippedConfig = "export const BRIDGE_URL = 'http://localhost:9876';\n"
                                 "export const PAIRING_SECRET = '';\n";

// Uses lstat, so a symlink reports its own mode rather than its target's. The mask keeps the
// permission bits plus setuid, setgid and sticky. A path that cannot be examined gives -1, so it
// fails any comparison with 0700 or 0600 instead of passing.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class ExtensionManagerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void copiesThePairedCopyOverWhateverWasThere_data();
    void copiesThePairedCopyOverWhateverWasThere();
    void failedCopyLeavesTheEarlierOne();
    void withoutDownloadsFolderNothingIsCopiedOrRevealed();
    void withoutShippedExtensionDownloadsStaysUntouched();
    void revealFallsBackToTheDownloadsFolder();
    void opensTheFirstChromeOnPath_data();
    void opensTheFirstChromeOnPath();
    void reportsThatNoBrowserCouldBeOpenedWithoutALauncher();
    void followsTheBridgesExtensionFlag();
    void renewalPairsOnlyTheNewSecret();

private:
    // All four paths hang off the temporary home: Downloads and the copy placed in it, the shipped
    // bundle, and the paired copy under data, whose parent also holds the pairing key.
    QString downloads() const { return m_home->path() + u"/Downloads"_s; }
    QString destination() const { return downloads() + u"/Kestrin-Extension"_s; }
    QString shipped() const { return m_home->path() + u"/bundle/chrome-extension"_s; }
    QString paired() const { return m_home->path() + u"/data/chrome-extension"_s; }
    // QStringList::filter matches substrings, so any entry, hidden ones included, whose name
    // contains .Kestrin-Extension is reported. The tests expect none after a successful or a
    // failed copy.
    QStringList strayEntriesInDownloads() const
    {
        return QDir(downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .filter(u".Kestrin-Extension"_s);
    }

    // Declared first, so it is destroyed after every other member.
    ScopedEnv m_env;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LogCapture> m_log;
    // The server reads this through the lambda given in init, so assigning a new value moves the
    // server's clock without any real waiting.
    QDateTime m_now;
    std::unique_ptr<BrowserServer> m_server;
    std::unique_ptr<ExtensionManager> m_manager;
};

// The unset XDG variables below leave HOME, which init sets per test, as the only source for the
// Downloads path the tests expect.
void ExtensionManagerTests::initTestCase()
{
    // No file manager is reachable, whatever the machine runs.
    m_env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrin-test-bus");
    m_env.unset("XDG_CONFIG_HOME");
    m_env.unset("XDG_DOWNLOAD_DIR");
}

void ExtensionManagerTests::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // Every test gets its own HOME, so copies, keys and Downloads never carry over from an earlier
    // test.
    m_env.set("HOME", QFile::encodeName(m_home->path()));
    // Downloads must exist before the manager copies into it.
    // withoutDownloadsFolderNothingIsCopiedOrRevealed removes it again to test that case.
    QVERIFY(QDir().mkpath(downloads()));
    QVERIFY(TestFiles::writeFile(shipped() + u"/manifest.json"_s, R"({"name": "Kestrin"})"));
    QVERIFY(TestFiles::writeFile(shipped() + u"/config.js"_s, shippedConfig));
    QVERIFY(TestFiles::writeFile(shipped() + u"/lib/runner.js"_s, "run();\n"));

    m_log = std::make_unique<LogCapture>();
    // A fixed start of 1,800,000,000 seconds. The tests only add seconds to it and compare the
    // resulting times.
    m_now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    m_server = std::make_unique<BrowserServer>(BridgePairing::random(), [this] { return m_now; });
    m_manager = std::make_unique<ExtensionManager>(*m_server, shipped(), paired());
}

void ExtensionManagerTests::cleanup()
{
    // The manager goes first because it was built over the server. The temporary home goes last,
    // so its files outlive everything that uses them.
    m_manager.reset();
    m_server.reset();
    m_log.reset();
    m_home.reset();
}

void ExtensionManagerTests::copiesThePairedCopyOverWhateverWasThere_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<bool>("replaces");

    // With nothing in place, only the success line is logged. Every other row also expects the
    // removal line before it.
    QTest::newRow("nothing there") << u"none"_s << false;
    QTest::newRow("an earlier copy") << u"copy"_s << true;
    QTest::newRow("a plain file") << u"file"_s << true;
    // The destination is a symlink to the precious folder. The checks below show that the link is
    // replaced by a real folder and the folder it pointed to is left as it was.
    QTest::newRow("a link to another folder") << u"link"_s << true;
}

void ExtensionManagerTests::copiesThePairedCopyOverWhateverWasThere()
{
    QFETCH(QString, earlier);
    QFETCH(bool, replaces);

    const QString elsewhere = m_home->path() + u"/precious"_s;
    QVERIFY(TestFiles::writeFile(elsewhere + u"/keep.txt"_s, "mine"));
    if (earlier == u"copy")
        QVERIFY(TestFiles::writeFile(destination() + u"/stale.js"_s, "old"));
    else if (earlier == u"file")
        QVERIFY(TestFiles::writeFile(destination(), "a file"));
    else if (earlier == u"link")
        QVERIFY(QFile::link(elsewhere, destination()));

    const std::optional<QString> path = m_manager->downloadExtensionToDownloads();

    QCOMPARE(path, std::optional<QString>(destination()));
    const QFileInfo copy(destination());
    QVERIFY(copy.isDir());
    QVERIFY(!copy.isSymLink());
    QCOMPARE(TestFiles::readFile(destination() + u"/manifest.json"_s), QByteArray(R"({"name": "Kestrin"})"));
    QCOMPARE(TestFiles::readFile(destination() + u"/lib/runner.js"_s), QByteArray("run();\n"));
    QVERIFY(!QFileInfo::exists(destination() + u"/stale.js"_s));
    // The copy is the user's paired one, not the bare shipped folder.
    QVERIFY(TestFiles::readFile(destination() + u"/config.js"_s)
                .contains("PAIRING_SECRET = '" + m_server->pairing().secretText() + "';"));
    // The copy is private to the user: 0700 for the folder and 0600 for the config that holds the
    // secret.
    QCOMPARE(modeOf(destination()), 0700);
    QCOMPARE(modeOf(destination() + u"/config.js"_s), 0600);
    // Only the link went, never what it pointed at.
    QCOMPARE(TestFiles::readFile(elsewhere + u"/keep.txt"_s), QByteArray("mine"));
    QVERIFY(!QFileInfo::exists(elsewhere + u"/manifest.json"_s));
    QVERIFY(strayEntriesInDownloads().isEmpty());

    const QStringList expected = replaces
        ? QStringList{u"Removed existing extension from Downloads"_s,
                      u"Successfully copied extension to Downloads: "_s + destination()}
        : QStringList{u"Successfully copied extension to Downloads: "_s + destination()};
    QCOMPARE(m_log->messages(Logger::Level::Info, Logger::Category::Browser), expected);
}

void ExtensionManagerTests::failedCopyLeavesTheEarlierOne()
{
    // A first successful copy, marked so the test can tell whether the failed attempt below
    // replaced it.
    QVERIFY(m_manager->downloadExtensionToDownloads());
    QVERIFY(TestFiles::writeFile(destination() + u"/marker"_s, "earlier copy"));
    // The user's copy cannot be made: a file stands where its folder goes.
    const QString data = QFileInfo(paired()).absolutePath();
    QVERIFY(QDir(data).removeRecursively());
    QVERIFY(TestFiles::writeFile(data, "a file, not a folder"));
    // Clears the log so the first copy's info lines don't count against the single-error and
    // no-info checks below.
    m_log->clear();

    QCOMPARE(m_manager->downloadExtensionToDownloads(), std::nullopt);
    // The reason for the failure stays readable from the manager after the call returns, and it is
    // the same text the error log line ends with.
    QCOMPARE(m_manager->copyFailure(), std::optional<QString>(u"Cannot create the folder"_s));

    QCOMPARE(TestFiles::readFile(destination() + u"/marker"_s), QByteArray("earlier copy"));
    QVERIFY(QFileInfo::exists(destination() + u"/manifest.json"_s));
    QVERIFY(strayEntriesInDownloads().isEmpty());
    const QStringList errors = m_log->messages(Logger::Level::Error, Logger::Category::Browser);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), u"Failed to copy extension to Downloads: Cannot create the folder"_s);
    QVERIFY(m_log->messages(Logger::Level::Info, Logger::Category::Browser).isEmpty());
}

void ExtensionManagerTests::withoutDownloadsFolderNothingIsCopiedOrRevealed()
{
    QVERIFY(QDir(downloads()).removeRecursively());
    OpenedLinks links;

    QCOMPARE(m_manager->downloadExtensionToDownloads(), std::nullopt);
    m_manager->revealExtensionInDownloads();

    // Both the copy and the reveal log this error, giving 2. Neither of them creates the missing
    // folder, and no link is opened.
    QCOMPARE(m_log->count(Logger::Level::Error, Logger::Category::Browser, u"Could not find Downloads directory"_s), 2);
    QVERIFY(!QFileInfo::exists(downloads()));
    QVERIFY(links.opened.isEmpty());
}

void ExtensionManagerTests::withoutShippedExtensionDownloadsStaysUntouched()
{
    QVERIFY(QDir(shipped()).removeRecursively());
    QVERIFY(TestFiles::writeFile(destination() + u"/marker"_s, "earlier copy"));

    // Without a shipped folder the copy fails early, with a single error, and the earlier copy in
    // Downloads keeps its marker.
    QCOMPARE(m_manager->downloadExtensionToDownloads(), std::nullopt);

    QCOMPARE(m_log->messages(Logger::Level::Error, Logger::Category::Browser),
             QStringList{u"Could not find bundled chrome-extension"_s});
    QCOMPARE(TestFiles::readFile(destination() + u"/marker"_s), QByteArray("earlier copy"));
}

void ExtensionManagerTests::revealFallsBackToTheDownloadsFolder()
{
    OpenedLinks links;

    // Before any copy exists, the reveal opens the Downloads folder itself and logs a warning.
    m_manager->revealExtensionInDownloads();
    QCOMPARE(links.opened, QList<QUrl>{QUrl::fromLocalFile(downloads())});
    QCOMPARE(m_log->messages(Logger::Level::Warning, Logger::Category::Browser),
             QStringList{u"Extension not found in Downloads, opening Downloads folder"_s});

    QVERIFY(m_manager->downloadExtensionToDownloads());
    links.opened.clear();
    m_log->clear();
    m_manager->revealExtensionInDownloads();
    // No file manager answers here, so the folder holding the copy opens,
    // and the log says so rather than claiming a reveal.
    QCOMPARE(links.opened, QList<QUrl>{QUrl::fromLocalFile(downloads())});
    QCOMPARE(m_log->messages(Logger::Level::Info, Logger::Category::Browser),
             QStringList{u"No file manager could reveal the extension; opened the Downloads folder"_s});
    // After the copy, the manager reports its path and knows the copy is in Downloads.
    QCOMPARE(m_manager->getExtensionPath(), std::optional<QString>(destination()));
    QVERIFY(m_manager->isExtensionInDownloads());

    // Something else put in the copy's place is never pointed at (made
    // while the copy still exists, so it cannot take over its inode).
    const QString aside = m_home->path() + u"/aside"_s;
    // The rename and rewrite leave a folder of the same name holding only a manifest. The manager
    // still refuses to point at it.
    QVERIFY(QDir().rename(destination(), aside));
    QVERIFY(TestFiles::writeFile(destination() + u"/manifest.json"_s, "{}"));
    QVERIFY(QDir(aside).removeRecursively());
    links.opened.clear();
    m_log->clear();
    m_manager->revealExtensionInDownloads();
    QCOMPARE(links.opened, QList<QUrl>{QUrl::fromLocalFile(downloads())});
    QCOMPARE(m_log->messages(Logger::Level::Warning, Logger::Category::Browser),
             QStringList{u"The Kestrin-Extension in Downloads was not copied there by Kestrin, opening Downloads folder"_s});
    QVERIFY(m_log->messages(Logger::Level::Info, Logger::Category::Browser).isEmpty());
}

void ExtensionManagerTests::opensTheFirstChromeOnPath_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("started");

    QTest::newRow("chromium only") << QStringList{u"chromium"_s} << u"chromium"_s;
    // The list order is not the preference: chromium-browser comes first here, yet google-chrome
    // is expected, so the manager's own order of names decides which browser starts.
    QTest::newRow("chrome before chromium")
        << QStringList{u"chromium-browser"_s, u"google-chrome"_s} << u"google-chrome"_s;
    QTest::newRow("stable chrome") << QStringList{u"google-chrome-stable"_s, u"chromium"_s}
                                   << u"google-chrome-stable"_s;
    // With no stub on PATH, the call returns false and logs one error.
    QTest::newRow("none") << QStringList{} << QString();
}

void ExtensionManagerTests::opensTheFirstChromeOnPath()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, started);

    const QString bin = m_home->path() + u"/bin"_s;
    QVERIFY(QDir().mkpath(bin));
    for (const QString &name : installed) {
        const QString stub = bin + u'/' + name;
        const QByteArray record = QFile::encodeName(m_home->path() + u"/started-"_s + name);
        // Each stub writes its argument count and first argument, as count|argument, to its own
        // started-<name> file. A stub that never ran leaves no file.
        QVERIFY(TestFiles::writeFile(stub, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + "'\n"));
        QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // PATH holds only the stub folder, so no real browser on the machine can be picked.
    ScopedEnv path("PATH", QFile::encodeName(bin));

    QCOMPARE(m_manager->openChromeExtensions(), !started.isEmpty());

    if (started.isEmpty()) {
        QCOMPARE(m_log->messages(Logger::Level::Error, Logger::Category::Browser),
                 QStringList{u"Failed to open Chrome extensions page: no Chrome or Chromium found on PATH"_s});
        return;
    }
    const QString record = m_home->path() + u"/started-"_s + started;
    // The stub runs as a separate process, so the test waits until its record appears.
    QTRY_VERIFY(!TestFiles::readFile(record).isEmpty());
    // Exactly one argument, the extensions page address, as in 1|<address>.
    QCOMPARE(TestFiles::readFile(record), "1|" + BrowserServer::extensionsPageAddress().toUtf8());
    for (const QString &name : installed) {
        if (name != started)
            QVERIFY(!QFileInfo::exists(m_home->path() + u"/started-"_s + name));
    }
    QCOMPARE(m_log->messages(Logger::Level::Info, Logger::Category::Browser),
             QStringList{u"Opened Chrome extensions page"_s});
}

void ExtensionManagerTests::reportsThatNoBrowserCouldBeOpenedWithoutALauncher()
{
    // A browser is installed, but this launcher can start none.
    const QString bin = m_home->path() + u"/bin"_s;
    const QString record = m_home->path() + u"/started"_s;
    QVERIFY(TestFiles::writeFile(bin + u"/chromium"_s, "#!/bin/sh\ntouch '" + QFile::encodeName(record) + "'\n"));
    QVERIFY(QFile::setPermissions(bin + u"/chromium"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ScopedEnv path("PATH", QFile::encodeName(bin));
    // The same manager, given a launcher that can start nothing. Both calls below fail and each
    // logs the launcher's reason.
    ExtensionManager manager(*m_server, shipped(), paired(),
                             std::make_unique<UnavailableBrowserLauncher>(u"no browser can be started here"_s));

    QVERIFY(!manager.openChromeExtensions());
    QVERIFY(!manager.openChromeExtensions());

    QCOMPARE(m_log->messages(Logger::Level::Error, Logger::Category::Browser),
             QStringList(2, u"Failed to open Chrome extensions page: no browser can be started here"_s));
    // Gives a wrongly started stub time to write its file before the test checks that no file
    // exists.
    QTest::qWait(50);
    QVERIFY(!QFileInfo::exists(record));
    // The rest of the manager goes on.
    QCOMPARE(manager.downloadExtensionToDownloads(), std::optional<QString>(destination()));
}

void ExtensionManagerTests::followsTheBridgesExtensionFlag()
{
    QSignalSpy changes(m_manager.get(), &ExtensionManager::extensionConnectionChanged);
    // The server listens on port 0 and the test reads back the port it got. The connection state
    // is read through the manager and through its signal.
    m_server->setCheckIntervals(std::chrono::milliseconds(5), std::chrono::milliseconds(60'000));
    m_server->start(0);
    QVERIFY(!m_manager->isExtensionConnected());

    // A poll with the right secret gets 204, and the manager reports the extension connected.
    QCOMPARE(BridgePoller::poll(m_server->port(), m_server->pairing().secretText()), 204);
    QVERIFY(m_manager->isExtensionConnected());
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toBool(), true);

    // On the server's clock, 14 seconds after the poll the extension still counts as connected. At
    // 16 seconds it does not. The signal then fires a second time, with false.
    m_now = m_now.addSecs(14);
    QTest::qWait(30);
    QVERIFY(m_manager->isExtensionConnected());
    m_now = m_now.addSecs(2);
    QTRY_VERIFY(!m_manager->isExtensionConnected());
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
}

void ExtensionManagerTests::renewalPairsOnlyTheNewSecret()
{
    const QString data = QFileInfo(paired()).absolutePath();
    // The pairing lives in the data folder as browser-pairing.key and is loaded again after
    // renewal to show the new secret was saved.
    const std::optional<BridgePairing> kept = BridgePairing::loadOrCreate(data);
    QVERIFY(kept.has_value());
    BrowserServer server(*kept);
    server.start(0);
    ExtensionManager manager(server, shipped(), paired());
    // Copies the extension to Downloads, so both the paired copy and the Downloads copy carry the
    // old secret before renewal.
    QVERIFY(manager.downloadExtensionToDownloads());
    const QByteArray oldSecret = kept->secretText();
    QCOMPARE(BridgePoller::poll(server.port(), oldSecret), 204);

    QVERIFY(manager.renewPairing(data));

    const QByteArray newSecret = server.pairing().secretText();
    QVERIFY(newSecret != oldSecret);
    // After renewal the old secret is refused with 401 and the new one is accepted with 204.
    QCOMPARE(BridgePoller::poll(server.port(), oldSecret), 401);
    QCOMPARE(BridgePoller::poll(server.port(), newSecret), 204);
    // Kept for the next start, privately.
    QCOMPARE(BridgePairing::loadOrCreate(data)->secretText(), newSecret);
    QCOMPARE(modeOf(data + u"/browser-pairing.key"_s), 0600);
    // Both copies of ours carry the new secret, ready for the browser's reload.
    for (const QString &copy : {paired(), destination()}) {
        const QByteArray config = TestFiles::readFile(copy + u"/config.js"_s);
        QVERIFY2(config.contains("PAIRING_SECRET = '" + newSecret + "';"), qPrintable(copy));
        QVERIFY(!config.contains(oldSecret));
    }

    // A copy in Downloads that never carried our secret is not ours to touch.
    QVERIFY(QDir(destination()).removeRecursively());
    // Puts back a Downloads copy carrying the shipped config with its empty secret. Renewal leaves
    // it byte for byte the same but still updates the paired copy.
    QVERIFY(TestFiles::writeFile(destination() + u"/config.js"_s, shippedConfig));
    QVERIFY(manager.renewPairing(data));
    QCOMPARE(TestFiles::readFile(destination() + u"/config.js"_s), shippedConfig);
    QVERIFY(TestFiles::readFile(paired() + u"/config.js"_s).contains(server.pairing().secretText()));
}

// Runs each private slot in order, with init before and cleanup after each one. The data functions
// supply one run per row.
QTEST_MAIN(ExtensionManagerTests)
#include "ExtensionManagerTests.moc"
