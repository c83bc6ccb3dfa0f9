/*
 * Starts the built kestrin binary beside the test executable as a child process, with HOME, the
 * XDG folders and the backend URLs pointed at a temporary home and a FakeBackend, and judges it by
 * the HTTP requests the fake receives, the log it writes to kestrin.log and its exit status. init
 * gives each test a fresh home and backend with routes for the start-up requests, cleanup kills a
 * program still running, and keepSession plants a stored session so the program starts signed in.
 * Most tests end with stopsOnTerminate, which requires a clean exit on SIGTERM.
 */
#include "FakeBackend.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "API/Database/StoredSessionVault.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program against a fake backend, as a user would start it.
class ShellEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A new temporary home per test keeps each run's data folder, kept session and log apart;
        // it is deleted in cleanup.
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        // Replies for the requests the program makes at start; any other path gets the fallback of
        // 200 with an empty JSON array, so no request fails for want of a route.
        m_backend->on("GET", QStringLiteral("/version"), FakeBackend::Reply::json(200, versionReply()));
        m_backend->on("GET", QStringLiteral("/projects"), FakeBackend::Reply::json(200, "[]"));
        m_backend->on("GET", QStringLiteral("/apps"), FakeBackend::Reply::json(200, "{\"apps\":[]}"));
        m_backend->on("GET", QStringLiteral("/users/profile"), FakeBackend::Reply::json(200, profileReply()));
        m_backend->on("GET", QStringLiteral("/sse/stream"), FakeBackend::Reply::eventStream());
        m_backend->setFallback(FakeBackend::Reply::json(200, "[]"));
    }

    void cleanup()
    {
        // A program left running by a failed check is killed so it cannot outlive the test or keep
        // using the temporary home.
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
        // The program is released before the backend and the home it uses.
        m_program.reset();
        m_backend.reset();
        m_home.reset();
    }

    void signedInStartFollowsTheUser()
    {
        // The same 3600 is given to the token and to the session so both agree on when it expires.
        const QString token = TestSessions::jwtExpiringIn(3600);
        keepSession(TestSessions::sessionWithToken(token, 3600));
        QVERIFY(startProgram());

        // A stream request with topics=user shows the program restored the kept session and set up
        // the user; 30 seconds allows for a slow start.
        QTRY_VERIFY_WITH_TIMEOUT(streamRequestedForUser(), 30'000);
        for (const QString &path : {QStringLiteral("/version"), QStringLiteral("/projects"), QStringLiteral("/apps"),
                                    QStringLiteral("/users/profile")}) {
            // Each start-up route must be hit at least once; the path is printed if one never is.
            QTRY_VERIFY2_WITH_TIMEOUT(!m_backend->requestsTo(path).isEmpty(), qPrintable(path), 10'000);
        }
        // Each checked request must carry the kept token as a bearer header, byte for byte.
        const QByteArray bearer = "Bearer " + token.toUtf8();
        QCOMPARE(m_backend->requestsTo(QStringLiteral("/users/profile")).first().header("authorization"), bearer);
        QCOMPARE(m_backend->requestsTo(QStringLiteral("/projects")).first().header("authorization"), bearer);
        // The version check waits for the kept session and carries its token.
        QCOMPARE(m_backend->requestsTo(QStringLiteral("/version")).first().header("authorization"), bearer);

        QVERIFY(stopsOnTerminate());
        const QString log = programLog();
        // If the program reported failing to get a token, the last 4000 characters of its log are
        // shown.
        QVERIFY2(!log.contains(QStringLiteral("Failed to get access token")), qPrintable(log.right(4000)));
    }

    void signedOutStartSendsNoAuthenticatedRequest()
    {
        QVERIFY(startProgram());
        // The version request arriving shows start-up is under way without a session.
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend->requestsTo(QStringLiteral("/version")).isEmpty(), 30'000);
        QTest::qWait(2000); // time for anything that would follow a sign-in
        // No request to any path may carry an authorization header; the offending path is named.
        for (const FakeBackend::Request &request : m_backend->requests())
            QVERIFY2(request.header("authorization").isEmpty(), qPrintable(request.path));
        QVERIFY(m_backend->requestsTo(QStringLiteral("/sse/stream")).isEmpty());
        QVERIFY(m_backend->requestsTo(QStringLiteral("/users/profile")).isEmpty());
        QVERIFY(stopsOnTerminate());
    }

    // The data folder keeps secrets: one others may enter is limited to its
    // owner before anything is kept there, and one that cannot be used
    // stops the program with the reason.
    void dataFolderOthersMayEnterIsMadePrivate()
    {
        const QString folder = QDir(dataHome()).filePath(QStringLiteral("Kestrin/Kestrin"));
        QVERIFY(QDir().mkpath(folder));
        // Sets every permission bit so group and others may enter the folder before the program
        // starts.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        QVERIFY(startProgram());
        // Waiting for the version request lets the check below run after start-up has dealt with
        // the folder.
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend->requestsTo(QStringLiteral("/version")).isEmpty(), 30'000);
        // Masking with 0x0777 keeps the user, group and other bits; only 0x0700, the user's read,
        // write and execute, may remain.
        QCOMPARE(QFileInfo(folder).permissions() & QFileDevice::Permissions(0x0777), QFileDevice::Permissions(0x0700));
        QVERIFY(stopsOnTerminate());
    }

    void unusableDataFolderStopsTheProgramWithTheReason()
    {
        const QString folder = QDir(dataHome()).filePath(QStringLiteral("Kestrin/Kestrin"));
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        // A plain file at the data folder's path makes it unusable; its parent is created first so
        // the file can be made.
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(startProgram());
        // The program must exit on its own with code 1, name the path and reason in its log, and
        // send no request at all.
        QVERIFY(m_program->waitForFinished(30'000));
        QCOMPARE(m_program->exitCode(), 1);
        const QString log = programLog();
        QVERIFY2(log.contains(QStringLiteral("Kestrin cannot use its data folder: ") + folder
                              + QStringLiteral(" is not a folder")),
                 qPrintable(log.right(4000)));
        QVERIFY(m_backend->requests().isEmpty());
    }

    // A later launch hands its link (or a request to show the window) to
    // the running program and leaves: a second signed-in program would run
    // every machine command twice.
    void laterLaunchHandsOverAndLeaves_data()
    {
        // received is the line the running program must log once the later launch reaches it.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("received");

        QTest::newRow("plain start") << QStringList() << QStringLiteral("A later launch asked to show the window");
        const QString link = QStringLiteral("kestrin://auth-callback?code=e2e-code");
        QTest::newRow("sign-in link") << QStringList{link}
                                      << QStringLiteral("A later launch handed over a link of %1 bytes")
                                             .arg(link.size());
        // A link padded with 20 × 1024 characters is not handed over as a link; the running
        // program is only asked to show its window.
        const QString longLink = QStringLiteral("kestrin://auth-callback?code=") + QString(20 * 1024, u'a');
        QTest::newRow("20 KB link") << QStringList{longLink} << QStringLiteral("A later launch asked to show the window");
        // The renewal flag is passed on to the running program, and this is the only row expected
        // to change browser-pairing.key.
        QTest::newRow("pairing renewal") << QStringList{QStringLiteral("--renew-browser-pairing")}
                                         << QStringLiteral("[BROWSER] Renewed the pairing secret");
    }

    void laterLaunchHandsOverAndLeaves()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, received);
        // The first program starts signed in and is fully set up, its user stream requested,
        // before the later launch.
        keepSession(TestSessions::sessionWithToken(TestSessions::jwtExpiringIn(3600), 3600));
        QVERIFY(startProgram());
        QTRY_VERIFY_WITH_TIMEOUT(streamRequestedForUser(), 30'000);
        const QString secretFile = QDir(dataHome()).filePath(QStringLiteral("Kestrin/Kestrin/browser-pairing.key"));
        // The running program writes the pairing secret some time after start; its content is
        // saved to tell whether the later launch changed it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(secretFile), 10'000);
        const QByteArray secretBefore = readAll(secretFile);

        QProcess later;
        later.setProcessEnvironment(programEnvironment());
        // Merging stdout and stderr lets one read collect the handover message wherever it is
        // printed.
        later.setProcessChannelMode(QProcess::MergedChannels);
        later.start(programPath(), arguments);
        QVERIFY(later.waitForStarted(10'000));
        const bool left = later.waitForFinished(15'000);
        const QByteArray laterLog = later.readAll();
        // A later launch that did not leave is killed before the check fails, so no second program
        // outlives the test.
        if (!left) {
            later.kill();
            later.waitForFinished(5000);
        }
        QVERIFY2(left, laterLog.right(2000).constData());
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY2(laterLog.contains("Kestrin is already running; handed over to it"), laterLog.right(2000).constData());

        // The handover reaches the first program asynchronously, so its log is polled; that
        // program must still be running afterwards.
        QTRY_VERIFY2_WITH_TIMEOUT(programLog().contains(received), qPrintable(programLog().right(2000)), 10'000);
        QCOMPARE(m_program->state(), QProcess::Running);
        // The code of a link never reaches the log.
        QVERIFY(!programLog().contains(QStringLiteral("e2e-code")));
        // Only the renewal changes the pairing secret, in the running program.
        const bool renewal = arguments.contains(QStringLiteral("--renew-browser-pairing"));
        // For the renewal the file content must differ; for every other row it must be unchanged.
        QCOMPARE(readAll(secretFile) != secretBefore, renewal);
        QVERIFY(stopsOnTerminate());
    }

private:
    static QByteArray versionReply()
    {
        return "{\"latestVersion\":\"0.0.1\",\"minimumVersion\":\"0.0.0\",\"buildNumber\":\"1\","
               "\"downloadURL\":\"\",\"releaseNotesURL\":\"\",\"filesize\":\"0\"}";
    }

    // The profile has a non-blank username, so it counts as complete, and both recording
    // permissions are off.
    static QByteArray profileReply()
    {
        return "{\"success\":true,\"profile\":{\"user_id\":\"e2e-user\",\"name\":\"Ada\",\"username\":\"ada\","
               "\"allow_screen_recording\":false,\"allow_audio_recording\":false}}";
    }

    // Becomes XDG_DATA_HOME for the child; the program's own folder is Kestrin/Kestrin beneath it.
    QString dataHome() const { return m_home->filePath(QStringLiteral("data")); }

    // Returns an empty array for a missing or unreadable file.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The program keeps its session in a private file in its data folder;
    // write one there as a previous run would have.
    void keepSession(const AuthSession &session)
    {
        // The vault writes a file rather than using the keyring, in the folder the program uses
        // when KESTRIN_SESSION_STORE is file, keyed by the fake backend's URL.
        StoredSessionVault::Options options;
        options.folder = QDir(dataHome()).filePath(QStringLiteral("Kestrin/Kestrin"));
        options.useKeyring = false;
        StoredSessionVault vault(options);
        vault.keep(QUrl(m_backend->baseUrl()), session);
        // keep completes in the background; waiting for settled makes sure the file exists before
        // the program starts.
        waitForTask(vault.settled());
        QVERIFY(QFile::exists(vault.filePath()));
    }

    QString programPath() const { return QCoreApplication::applicationDirPath() + QStringLiteral("/kestrin"); }

    QProcessEnvironment programEnvironment() const
    {
        const QDir home(m_home->path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // offscreen lets the GUI program run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        // No session bus: nothing reaches the user's keyring or desktop.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.filePath(QStringLiteral("run/no-bus")));
        environment.insert(QStringLiteral("KESTRIN_SESSION_STORE"), QStringLiteral("file"));
        // Both the backend and Supabase URLs point at the fake, so API and sign-in calls go to it.
        environment.insert(QStringLiteral("BACKEND_BASE_URL"), m_backend->baseUrl());
        environment.insert(QStringLiteral("SUPABASE_URL"), m_backend->baseUrl());
        environment.insert(QStringLiteral("SUPABASE_KEY"), QStringLiteral("e2e-anon-key"));
        return environment;
    }

    bool startProgram()
    {
        const QString binary = programPath();
        if (!QFile::exists(binary)) {
            qWarning("The program is not built: %s", qPrintable(binary));
            return false;
        }
        const QDir home(m_home->path());
        // The XDG folders must exist before start; the runtime folder is made owner-only, as the
        // XDG spec requires of XDG_RUNTIME_DIR.
        for (const char *folder : {"config", "data", "cache", "run"})
            home.mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(programEnvironment());
        // Standard output goes to kestrin.log for programLog; standard error is forwarded to the
        // test's own output.
        m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program->setStandardOutputFile(home.filePath(QStringLiteral("kestrin.log")));
        m_program->start(binary, {});
        // Only the start is awaited here; callers then wait for the requests or log lines that
        // show the program got further.
        return m_program->waitForStarted(10'000);
    }

    QString programLog() const
    {
        QFile log(QDir(m_home->path()).filePath(QStringLiteral("kestrin.log")));
        // Re-read on every call so a polling check sees lines written since; a missing log reads
        // as empty.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    bool streamRequestedForUser() const
    {
        for (const FakeBackend::Request &request : m_backend->requestsTo(QStringLiteral("/sse/stream"))) {
            if (request.query.contains(QStringLiteral("topics=user")))
                return true;
        }
        return false;
    }

    bool stopsOnTerminate()
    {
        m_program->terminate(); // SIGTERM
        const bool finished = m_program->waitForFinished(15'000);
        // A timeout, crash or non-zero exit code counts as failure, and the log's last 4000 bytes
        // are printed to show why.
        if (!finished || m_program->exitStatus() != QProcess::NormalExit || m_program->exitCode() != 0) {
            QFile log(QDir(m_home->path()).filePath(QStringLiteral("kestrin.log")));
            if (log.open(QIODevice::ReadOnly))
                qWarning("%s", log.readAll().right(4000).constData());
            return false;
        }
        return true;
    }

    // Set in init or startProgram and released in cleanup, program first.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QProcess> m_program;
};

QTEST_GUILESS_MAIN(ShellEndToEndTests)
#include "ShellEndToEndTests.moc"
