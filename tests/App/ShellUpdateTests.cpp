/*
 * Tests update checking and installing against a local fake backend. The server and its
 * FakeBackend live for the whole run. Routes registered by one test stay until another test
 * replaces them, while init clears the recorded requests and resets the running version to 2.0. A
 * typical test registers a /version reply, builds an UpdateManager, waits with settle until it
 * stops checking, then inspects flags, log lines and request counts. VersionComparer's ordering,
 * the five-minute throttle driven by an injected clock, and the installer's Ed25519 check are also
 * tested. OpenSSL creates real key pairs and signatures for the installer tests, and OpenedUrls
 * captures the URLs the installer would open.
 */
#include "App/UpdateRequiredView.h"
#include "Features/Onboarding/Views/KeyCaptureView.h"
#include "Utilities/UpdateManager/UpdateInstaller.h"
#include "Utilities/UpdateManager/UpdateManager.h"
#include "Utilities/UpdateManager/VersionComparer.h"

#include "BackendTestServer.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;
using Outcome = UpdateInstaller::Outcome;
using TimePoint = std::chrono::steady_clock::time_point;

// The backend serves the payload at this path. Its last segment is the file name that the
// installer test expects to find in the download folder.
const QString kDownloadPath = u"/downloads/Kestrin-2.0.AppImage"_s;
// The payload is a shell script, so the installer test can show that a stored download gets no
// execute permission.
const QByteArray kPayload = QByteArrayLiteral("#!/bin/sh\necho a new release\n");

// Builds a compact JSON body for a /version reply. An empty signature leaves out the edSignature
// key entirely, which the manager reports as no signature. The default signature is the value the
// flag tests expect back from updateSignature.
QByteArray policy(const QString &minimum, const QString &latest, const QString &signature = u"c2ln"_s)
{
    QJsonObject body{{u"latestVersion"_s, latest},     {u"minimumVersion"_s, minimum},
                     {u"buildNumber"_s, u"42"_s},      {u"downloadURL"_s, u"https://example.com/k.AppImage"_s},
                     {u"releaseNotesURL"_s, u"https://example.com/notes"_s}, {u"filesize"_s, u"1024"_s}};
    if (!signature.isEmpty())
        body.insert(u"edSignature"_s, signature);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Deleter that lets a unique_ptr free an OpenSSL key with EVP_PKEY_free.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key generateKey()
{
    // Creates a fresh Ed25519 key pair; a null result means generation failed, which initTestCase
    // checks.
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

QByteArray rawPublicKey(EVP_PKEY *key)
{
    // Ed25519 public keys are 32 raw bytes, so the buffer has that fixed size before OpenSSL fills
    // it.
    QByteArray raw(32, '\0');
    size_t size = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &size);
    return raw;
}

QByteArray sign(EVP_PKEY *key, const QByteArray &data)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signatures are 64 bytes. Ed25519 signs in one shot, so the digest argument is null
    // and the whole input goes to a single EVP_DigestSign call.
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    return signature;
}

// Records what the installer asked the desktop to open, and opens nothing.
struct OpenedUrls
{
    QList<QUrl> urls;
    // The handler captures this object, so the OpenedUrls must outlive any installer that holds
    // the handler. It returns true to report that the URL was opened.
    UpdateInstaller::UrlHandler handler()
    {
        return [this](const QUrl &url) {
            urls.append(url);
            return true;
        };
    }
};

} // namespace

class ShellUpdateTests : public QObject
{
    Q_OBJECT

private:
    BackendTestServer m_server;
    // Declared after m_server, so the reference binds only once the server exists; reordering
    // these members would bind it to an unconstructed object.
    FakeBackend &m_backend = m_server.backend();
    Key m_releaseKey;
    Key m_otherKey;

    // Counts /version requests recorded since init last cleared the backend's request log.
    int versionRequests() const { return int(m_backend.requestsTo(u"/version"_s).size()); }

    static bool settle(const UpdateManager &manager)
    {
        // Waits up to 10 s for the current check to end; a false result means a timeout, which
        // callers turn into a failure.
        return QTest::qWaitFor([&manager] { return !manager.isChecking(); }, 10'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_releaseKey = generateKey();
        m_otherKey = generateKey();
        QVERIFY(m_releaseKey && m_otherKey);
        // The download route is registered once and serves every installer test.
        m_backend.on("GET", kDownloadPath, FakeBackend::Reply::text(200, kPayload));
    }

    void init()
    {
        m_backend.clearRequests();
        // Each test starts with a clean request count and a running version of 2.0 unless it sets
        // its own.
        QCoreApplication::setApplicationVersion(u"2.0"_s);
    }

    // Digit runs compare by numeric value, so 1.9 < 1.10 and 1.01 == 1.1, even past 64 bits. A
    // shorter prefix sorts first, an empty version is below 2.0, and other characters compare by
    // character, so 'a' < 'b'.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("lhs");
        QTest::addColumn<QString>("rhs");
        QTest::addColumn<int>("expected");

        QTest::newRow("digit runs by value") << u"1.9"_s << u"1.10"_s << -1;
        QTest::newRow("shorter prefix first") << u"1.2"_s << u"1.2.0"_s << -1;
        QTest::newRow("equal") << u"2.0"_s << u"2.0"_s << 0;
        QTest::newRow("below latest") << u"2.0"_s << u"2.1"_s << -1;
        QTest::newRow("empty minimum") << u""_s << u"2.0"_s << -1;
        QTest::newRow("patch above") << u"2.1.0"_s << u"2.0.9"_s << 1;
        QTest::newRow("leading zeros") << u"1.01"_s << u"1.1"_s << 0;
        QTest::newRow("beyond 64 bits") << u"1.99999999999999999999"_s << u"1.100000000000000000000"_s << -1;
        QTest::newRow("other characters") << u"1.0a"_s << u"1.0b"_s << -1;
    }

    void versionOrder()
    {
        QFETCH(QString, lhs);
        QFETCH(QString, rhs);
        QFETCH(int, expected);

        // Reduces a strong_ordering to -1, 0 or 1, so one row checks both argument orders and
        // isBelow.
        const auto sign = [](std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
        QCOMPARE(sign(VersionComparer::compare(lhs, rhs)), expected);
        QCOMPARE(sign(VersionComparer::compare(rhs, lhs)), -expected);
        QCOMPARE(VersionComparer::isBelow(lhs, rhs), expected < 0);
    }

    void flagsFromVersionReply_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("outcomeLine");

        // Being below the minimum sets only the required flag, even when the version is also below
        // latest: 1.9 is below latest 2.0, yet available stays false.
        QTest::newRow("below minimum by value") << u"1.9"_s << u"1.10"_s << u"2.0"_s << true << false
                                                << int(Level::Warning)
                                                << u"App version 1.9 is below minimum required version 1.10"_s;
        QTest::newRow("below minimum as prefix") << u"1.2"_s << u"1.2.0"_s << u"1.3"_s << true << false
                                                 << int(Level::Warning)
                                                 << u"App version 1.2 is below minimum required version 1.2.0"_s;
        QTest::newRow("at minimum, below latest") << u"2.0"_s << u"2.0"_s << u"2.1"_s << false << true
                                                  << int(Level::Info)
                                                  << u"App version 2.0 is below latest version 2.1"_s;
        QTest::newRow("empty minimum") << u"2.0"_s << u""_s << u"2.0"_s << false << false << int(Level::Debug)
                                       << u"App is up to date"_s;
        QTest::newRow("above latest") << u"3.0"_s << u"2.0"_s << u"2.5"_s << false << false << int(Level::Debug)
                                      << u"App is up to date"_s;
    }

    void flagsFromVersionReply()
    {
        QFETCH(QString, running);
        QFETCH(QString, minimum);
        QFETCH(QString, latest);
        QFETCH(bool, required);
        QFETCH(bool, available);
        QFETCH(int, level);
        QFETCH(QString, outcomeLine);

        QCoreApplication::setApplicationVersion(running);
        // Each row replaces the /version route, so the manager sees that row's policy.
        m_backend.on("GET", u"/version"_s, FakeBackend::Reply::json(200, policy(minimum, latest)));
        LogCapture log;

        // The manager starts its first check on construction; one request is recorded without any
        // explicit check call.
        const UpdateManager manager;
        QVERIFY(settle(manager));

        QCOMPARE(versionRequests(), 1);
        QCOMPARE(manager.updateRequired(), required);
        QCOMPARE(manager.updateAvailable(), available);
        QCOMPARE(manager.currentVersion(), running);
        QCOMPARE(manager.latestVersion(), std::optional<QString>(latest));
        QCOMPARE(manager.updateSignature(), std::optional<QString>(u"c2ln"_s));
        QCOMPARE(log.count(Level(level), Category::Update, outcomeLine), 1);
        // The debug summary shows build 42 and a present signature, both taken from the policy
        // body.
        QCOMPARE(log.count(Level::Debug, Category::Update,
                           u"Version check - Current: %1, Latest: %2, Minimum: %3, Build: 42, Signature Present: true"_s
                               .arg(running, latest, minimum)),
                 1);
    }

    // Later replies move the flags both ways; a failed check or an unknown
    // running version leaves them as they were.
    void laterRepliesAndFailures()
    {
        // The clock is advanced by hand. Each manual check moves it forward by
        // minimumCheckSpacing, so the throttle never skips a check.
        TimePoint now{};
        // The four replies arrive in order: a required policy, a server error, a relaxed policy
        // without a signature, and a policy requiring 9.0.
        m_backend.onSequence("GET", u"/version"_s,
                             {FakeBackend::Reply::json(200, policy(u"3.0"_s, u"3.0"_s)),
                              FakeBackend::Reply::json(500, R"({"detail":"boom"})"),
                              FakeBackend::Reply::json(200, policy(u"1.0"_s, u"2.0"_s, QString())),
                              FakeBackend::Reply::json(200, policy(u"9.0"_s, u"9.0"_s))});
        LogCapture log;
        UpdateManager manager([&now] { return now; });
        // The spy exists before the first check completes, so its change counts. There are two
        // changes: false to true on the first reply and true to false on the third.
        QSignalSpy requiredChanged(&manager, &UpdateManager::updateRequiredChanged);
        QVERIFY(settle(manager));
        QVERIFY(manager.updateRequired());

        now += UpdateManager::minimumCheckSpacing;
        manager.checkForUpdatesFromBackend();
        QVERIFY(settle(manager));
        QVERIFY(manager.updateRequired());
        // A failed fetch keeps the earlier required flag, records lastError and logs one error.
        QVERIFY(!manager.lastError().isEmpty());
        QCOMPARE(log.messages(Level::Error, Category::Update).size(), 1);
        QVERIFY(log.messages(Level::Error, Category::Update).first().startsWith(
            u"Failed to fetch version information from backend: "_s));

        now += UpdateManager::minimumCheckSpacing;
        manager.checkForUpdatesFromBackend();
        QVERIFY(settle(manager));
        // With a minimum of 1.0 and running 2.0 the flag clears, the earlier error is cleared, and
        // a missing edSignature key yields no signature.
        QVERIFY(!manager.updateRequired());
        QVERIFY(manager.lastError().isEmpty());
        QCOMPARE(manager.updateSignature(), std::nullopt);
        QCOMPARE(requiredChanged.size(), 2);

        // With an empty running version the reply is still fetched and its minimum of 9.0 stored,
        // but the required flag is left unchanged.
        QCoreApplication::setApplicationVersion(QString());
        now += UpdateManager::minimumCheckSpacing;
        manager.checkForUpdatesFromBackend();
        QVERIFY(settle(manager));
        QCOMPARE(log.count(Level::Error, Category::Update, u"Failed to get current app version"_s), 1);
        QCOMPARE(manager.minimumVersion(), std::optional<QString>(u"9.0"_s));
        QVERIFY(!manager.updateRequired());
        QCOMPARE(versionRequests(), 4);
    }

    // The program holds the first check back until the kept session is restored.
    void checksWaitUntilStarted()
    {
        m_backend.on("GET", u"/version"_s, FakeBackend::Reply::json(200, policy(u"1.0"_s, u"2.0"_s)));
        // Start::onRequest holds checks back; the 100 ms wait gives any unwanted request time to
        // appear before counting.
        UpdateManager manager({}, nullptr, UpdateManager::Start::onRequest);
        QTest::qWait(100);
        QCOMPARE(versionRequests(), 0);
        QVERIFY(!manager.isChecking());

        manager.startPeriodicUpdateChecks();
        QVERIFY(settle(manager));
        QCOMPARE(versionRequests(), 1);
        QCOMPARE(manager.latestVersion(), std::optional<QString>(u"2.0"_s));
    }

    // The window is 300 s whether the first check succeeded or failed: a gap of 299 s is skipped
    // and logged, while 300 s sends a second request.
    void throttle_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("gapSeconds");
        QTest::addColumn<int>("expectedRequests");

        QTest::newRow("299 s after a reply") << 200 << 299 << 1;
        QTest::newRow("300 s after a reply") << 200 << 300 << 2;
        QTest::newRow("299 s after a failure") << 500 << 299 << 1;
        QTest::newRow("300 s after a failure") << 500 << 300 << 2;
    }

    void throttle()
    {
        QFETCH(int, firstStatus);
        QFETCH(int, gapSeconds);
        QFETCH(int, expectedRequests);

        m_backend.on("GET", u"/version"_s, FakeBackend::Reply::json(firstStatus, policy(u"1.0"_s, u"2.0"_s)));
        TimePoint now{};
        LogCapture log;
        UpdateManager manager([&now] { return now; });
        QVERIFY(settle(manager));

        now += std::chrono::seconds(gapSeconds);
        manager.checkForUpdatesFromBackend();
        QVERIFY(settle(manager));

        QCOMPARE(versionRequests(), expectedRequests);
        QCOMPARE(log.count(Level::Debug, Category::Update, u"Skipping version check - already checked within 5 minutes"_s),
                 expectedRequests == 1 ? 1 : 0);
    }

    // Only a download whose signature verifies under the configured key is
    // handed to the desktop; every other case opens the download link.
    void installer_data()
    {
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<std::optional<QString>>("signature");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("downloads");

        // UPDATE_PUBLIC_KEY takes the raw 32-byte public key as base64.
        const QByteArray key = rawPublicKey(m_releaseKey.get()).toBase64();
        // A good signature is the release key over the payload. A forged one signs the same
        // payload with another key, and otherData signs different bytes with the release key.
        const auto good = std::optional<QString>(QString::fromLatin1(sign(m_releaseKey.get(), kPayload).toBase64()));
        const auto forged = std::optional<QString>(QString::fromLatin1(sign(m_otherKey.get(), kPayload).toBase64()));
        const auto otherData =
            std::optional<QString>(QString::fromLatin1(sign(m_releaseKey.get(), "other").toBase64()));
        const std::optional<QString> none;

        QTest::newRow("verified") << key << good << kDownloadPath << int(Outcome::installerOpened) << true;
        // A signature that fails verification is only found after downloading, so these rows
        // expect one download request.
        QTest::newRow("signed by another key") << key << forged << kDownloadPath << int(Outcome::downloadPageOpened)
                                               << true;
        QTest::newRow("signature of other data") << key << otherData << kDownloadPath
                                                 << int(Outcome::downloadPageOpened) << true;
        QTest::newRow("download fails") << key << good << u"/downloads/missing"_s << int(Outcome::downloadPageOpened)
                                        << true;
        // A missing or malformed signature, or a missing or 16-byte key, stops the install before
        // any download.
        QTest::newRow("no signature") << key << none << kDownloadPath << int(Outcome::downloadPageOpened) << false;
        QTest::newRow("malformed signature") << key << std::optional<QString>(u"not base64!"_s) << kDownloadPath
                                             << int(Outcome::downloadPageOpened) << false;
        QTest::newRow("no key") << QByteArray() << good << kDownloadPath << int(Outcome::downloadPageOpened) << false;
        QTest::newRow("short key") << QByteArray(16, 'k').toBase64() << good << kDownloadPath
                                   << int(Outcome::downloadPageOpened) << false;
    }

    void installer()
    {
        QFETCH(QByteArray, publicKey);
        QFETCH(std::optional<QString>, signature);
        QFETCH(QString, path);
        QFETCH(int, expected);
        QFETCH(bool, downloads);

        ScopedEnv env("UPDATE_PUBLIC_KEY", publicKey);
        QTemporaryDir folder;
        OpenedUrls opened;
        // The installer gets the capturing URL handler and the temporary folder as its download
        // location.
        UpdateInstaller installer({opened.handler(), folder.path()});
        const QUrl downloadURL(m_server.baseUrl() + path);

        // Blocks until the installer's asynchronous task yields an outcome.
        const Outcome outcome = waitForTask(installer.install(downloadURL, signature));

        QCOMPARE(int(outcome), expected);
        QCOMPARE(m_backend.requestsTo(path).size(), downloads ? 1 : 0);
        // Every row opens exactly one URL: the installer when verified, otherwise the original
        // download link.
        QCOMPARE(opened.urls.size(), 1);
        QVERIFY(!installer.isBusy());
        const QStringList stored = QDir(folder.path()).entryList(QDir::Files);
        // On any fallback nothing stays in the folder, whether the download failed or its
        // signature was rejected.
        if (outcome != Outcome::installerOpened) {
            QCOMPARE(opened.urls.first(), downloadURL);
            QVERIFY(stored.isEmpty());
            return;
        }
        // A verified download is kept under its URL file name, opened as a local file URL, holds
        // the exact payload bytes and has no execute bits.
        QCOMPARE(stored, QStringList{u"Kestrin-2.0.AppImage"_s});
        QFile file(QDir(folder.path()).filePath(stored.first()));
        QCOMPARE(opened.urls.first(), QUrl::fromLocalFile(file.fileName()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kPayload);
        QCOMPARE(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
    }

    void installerRefusesLinksThatAreNotWebAddresses()
    {
        ScopedEnv env("UPDATE_PUBLIC_KEY", rawPublicKey(m_releaseKey.get()).toBase64());
        OpenedUrls opened;
        UpdateInstaller installer({opened.handler(), QString()});

        const auto signature = std::optional<QString>(QString::fromLatin1(sign(m_releaseKey.get(), kPayload).toBase64()));
        // A file: URL ends as failed with nothing opened, even with a valid key and signature.
        QCOMPARE(waitForTask(installer.install(QUrl(u"file:///etc/hosts"_s), signature)), Outcome::failed);
        QVERIFY(opened.urls.isEmpty());
    }

    // The button, Return and a line feed each start exactly one update attempt.
    void updateScreenActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("button") << u"button"_s;
        QTest::newRow("return") << u"return"_s;
        QTest::newRow("line feed") << u"lineFeed"_s;
    }

    void updateScreenActions()
    {
        QFETCH(QString, action);

        ScopedEnv env;
        // With no public key the install cannot verify, so it falls back to opening the policy's
        // download link, which the final check expects.
        env.unset("UPDATE_PUBLIC_KEY");
        // Running 1.0 against a minimum of 2.0 makes the update required, which is what the screen
        // needs.
        QCoreApplication::setApplicationVersion(u"1.0"_s);
        m_backend.on("GET", u"/version"_s, FakeBackend::Reply::json(200, policy(u"2.0"_s, u"2.0"_s)));
        LogCapture log;
        OpenedUrls opened;
        UpdateManager manager;
        // The capturing handler means that no URL actually reaches the desktop.
        manager.setInstallerSetup({opened.handler(), QString()});
        QVERIFY(settle(manager));
        QVERIFY(manager.updateRequired());

        UpdateRequiredView view(manager);
        view.resize(1100, 600);
        view.show();
        // Waiting for exposure lets the view take focus and receive real input events.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Keys reach the screen's key capture, which holds the focus.
        QCOMPARE(view.focusWidget(), static_cast<QWidget *>(view.keyCapture()));
        if (action == u"button"_s) {
            QTest::mouseClick(view.updateButton(), Qt::LeftButton);
        } else if (action == u"return"_s) {
            QTest::keyClick(view.focusWidget(), Qt::Key_Return);
        } else {
            // Key code 0 with a text of "\n" models a line feed typed as text rather than the
            // Return key; it is sent straight to the focused widget.
            QKeyEvent lineFeed(QEvent::KeyPress, 0, Qt::NoModifier, u"\n"_s);
            QCoreApplication::sendEvent(view.focusWidget(), &lineFeed);
        }

        // Exactly one trigger line proves that a single input starts one attempt. QTRY_COMPARE
        // waits because the install runs asynchronously.
        QCOMPARE(log.count(Level::Info, Category::Update, u"Triggering Updex update check"_s), 1);
        QTRY_COMPARE(opened.urls, QList<QUrl>{QUrl(u"https://example.com/k.AppImage"_s)});
    }
};

QTEST_MAIN(ShellUpdateTests)
#include "ShellUpdateTests.moc"
