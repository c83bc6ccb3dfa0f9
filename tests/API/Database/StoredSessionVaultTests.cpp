/*
 * Tests the session vault's `keep`/`load` cycle, keyed by project URL and backed by a file in a
 * fresh temporary folder per test. `keep` returns at once; tests wait on `settled()` before
 * reading the file or loading, so the work they queued has finished. Tests check the file's
 * owner-only permissions, that the last queued write wins, that forgetting removes the file, that
 * damaged or foreign entries are not restored and tokens stay out of the log, and how a missing
 * keyring falls back to the file and is reported once.
 */
#include "LogCapture.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "API/Database/StoredSessionVault.h"
#include "Platform/Keyring/UnavailableKeyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Key for both `keep` and `load`; an entry naming another project is not returned.
const QUrl project(QStringLiteral("https://project.example"));

using TestSessions::sessionExpiringIn;

} // namespace

class StoredSessionVaultTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new temporary folder per test, so no test sees a file another test left behind.
    void init();

    void keepsSessionInPrivateFile();
    void lastWriteWins();
    void forgetsSession();
    void unusableEntryIsNotRestored_data();
    void unusableEntryIsNotRestored();
    void fallsBackToFileWithoutKeyring();
    void keepsInTheFileWhenTheKeyringIsUnavailable();

private:
    // Each call makes a separate vault over the same "data" subfolder, standing in for a later run
    // of the program.
    std::unique_ptr<StoredSessionVault> fileVault() const
    {
        StoredSessionVault::Options options;
        options.folder = m_folder->filePath(QStringLiteral("data"));
        options.useKeyring = false;
        return std::make_unique<StoredSessionVault>(options);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void StoredSessionVaultTests::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void StoredSessionVaultTests::keepsSessionInPrivateFile()
{
    const std::unique_ptr<StoredSessionVault> vault = fileVault();
    AuthSession session = sessionExpiringIn(3600);
    session.email = QStringLiteral("ada@example.com");
    LogCapture log;

    vault->keep(project, session);
    // Without this wait a load or file check could run before the queued write has happened.
    waitForTask(vault->settled());

    // Read back by a vault of a later run, the trailing "/" naming the same project.
    QCOMPARE(waitForTask(fileVault()->load(QUrl(QStringLiteral("https://project.example/")))),
             std::optional<AuthSession>(session));
    const QFileInfo file(vault->filePath());
    QVERIFY(file.exists());
    // Masking out the current-user bits leaves only owner read and write, so any group or other
    // bit would fail the comparison.
    QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A file-only vault logs nothing when it keeps and loads.
    QCOMPARE(log.lines().size(), 0);
}

void StoredSessionVaultTests::lastWriteWins()
{
    const std::unique_ptr<StoredSessionVault> vault = fileVault();
    AuthSession second = sessionExpiringIn(7200);
    second.refreshToken = QStringLiteral("refresh-2");

    // Three queued operations, a forget among them; only the last one decides what `load` returns.
    vault->keep(project, sessionExpiringIn(3600));
    vault->keep(project, std::nullopt);
    vault->keep(project, second);
    waitForTask(vault->settled());

    QCOMPARE(waitForTask(vault->load(project)), std::optional<AuthSession>(second));
}

void StoredSessionVaultTests::forgetsSession()
{
    const std::unique_ptr<StoredSessionVault> vault = fileVault();
    vault->keep(project, sessionExpiringIn(3600));
    vault->keep(project, std::nullopt);
    waitForTask(vault->settled());

    // Forgetting deletes the file instead of writing an empty entry.
    QVERIFY(!QFile::exists(vault->filePath()));
    QCOMPARE(waitForTask(vault->load(project)), std::nullopt);
}

void StoredSessionVaultTests::unusableEntryIsNotRestored_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("warning");

    // Each row's access token carries "SECRET" so the log can be searched for any leak.
    const QString unreadable = QStringLiteral("The kept session cannot be read; not restoring it");
    QTest::newRow("not JSON") << QByteArray("token-SECRET") << unreadable;
    // An entry for another project is skipped without any warning.
    QTest::newRow("another project")
        << QByteArray(R"({"project":"https:\/\/other.example","session":{"access_token":"token-SECRET","refresh_token":"r","user":{"id":"u"}}})")
        << QString();
    QTest::newRow("no refresh token")
        << QByteArray(R"({"project":"https:\/\/project.example","session":{"access_token":"token-SECRET","user":{"id":"u"}}})")
        << QStringLiteral("The kept session cannot be read (The session reply has no \"refresh_token\"); not restoring it");
}

void StoredSessionVaultTests::unusableEntryIsNotRestored()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, warning);
    const std::unique_ptr<StoredSessionVault> vault = fileVault();
    // The vault has not written yet, so the folder must be made here before the file can be
    // planted.
    QVERIFY(QDir().mkpath(QFileInfo(vault->filePath()).absolutePath()));
    QFile file(vault->filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    LogCapture log;

    QCOMPARE(waitForTask(vault->load(project)), std::nullopt);
    QCOMPARE(log.messages(Logger::Level::Warning, Logger::Category::Auth),
             warning.isEmpty() ? QStringList() : QStringList{warning});
    // Whatever the failure, no logged line may quote the token.
    QVERIFY(log.linesContaining(QStringLiteral("SECRET")).isEmpty());
}

void StoredSessionVaultTests::fallsBackToFileWithoutKeyring()
{
    // Only where no session bus runs: elsewhere this would write into the
    // developer's own keyring.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    // The session bus is looked for both through its address variable and through the
    // runtime-folder socket.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || QFile::exists(runtimeBus))
        QSKIP("a session bus runs here; the keyring may be real");
    StoredSessionVault::Options options;
    options.folder = m_folder->path();
    // The keyring is requested but none is reachable here, so both `keep` and `load` end up using
    // the file.
    options.useKeyring = true;
    StoredSessionVault vault(options);
    const AuthSession session = sessionExpiringIn(3600);
    LogCapture log;

    vault.keep(project, session);
    waitForTask(vault.settled());
    QCOMPARE(waitForTask(vault.load(project)), std::optional<AuthSession>(session));
    QVERIFY(QFile::exists(vault.filePath()));
    // Found out once; later calls go straight to the file.
    QCOMPARE(log.linesContaining(QStringLiteral("No system keyring is available")).size(), 1);
}

void StoredSessionVaultTests::keepsInTheFileWhenTheKeyringIsUnavailable()
{
    StoredSessionVault::Options options;
    options.folder = m_folder->path();
    options.useKeyring = true;
    // The injected keyring's reason shows up in parentheses in the single info line checked at the
    // end.
    StoredSessionVault vault(options, std::make_unique<UnavailableKeyring>(QStringLiteral("none in this test")));
    AuthSession session = sessionExpiringIn(3600);
    session.email = QStringLiteral("ada@example.com");
    LogCapture log;

    vault.keep(project, session);
    waitForTask(vault.settled());
    QCOMPARE(waitForTask(vault.load(project)), std::optional<AuthSession>(session));
    const QFileInfo file(vault.filePath());
    QVERIFY(file.exists());
    QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // With the keyring unavailable, forgetting also goes to the file and removes it.
    vault.keep(project, std::nullopt);
    waitForTask(vault.settled());
    QVERIFY(!QFile::exists(vault.filePath()));

    // Said once, without what was kept; then the file alone is used.
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(log.messages(Logger::Level::Info, Logger::Category::Auth),
             QStringList{QStringLiteral("No system keyring is available (none in this test); "
                                        "the session is kept in a private file")});
}

// Starts a core application without GUI, which gives these tests the event loop they need for
// waiting on tasks.
QTEST_GUILESS_MAIN(StoredSessionVaultTests)
#include "StoredSessionVaultTests.moc"
