/*
 * Tests SingleInstanceGuard, which lets a later launch hand a message to the instance already
 * listening on a local socket, and decides from the result whether that launch exits.
 * handOverToRunningInstance blocks while the first instance answers from the test's event loop, so
 * the later launch runs on a std::async thread and its future is polled with QTRY_VERIFY. Other
 * tests cover where the socket lives and its permissions, stale and live socket files, and
 * oversized messages. When run as root, forked children act as another user on either end of the
 * socket. Each test gets a fresh temporary folder from init.
 */
#include "ScopedEnv.h"

#include "App/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using HandOver = SingleInstanceGuard::HandOver;

namespace {

// The user and group id the forked children switch to, so they act as a second user.
constexpr uid_t nobody = 65534;

// True once the future holds a result, checked without blocking so the event loop keeps running
// between checks.
template<typename T>
bool isReady(const std::future<T> &future)
{
    return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

// Permission bits of the path itself, not of a link target, masked to owner, group and other; 0 if
// lstat fails, since info stays zeroed.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// In a forked child: becomes the user nobody, or leaves with status 90.
// Only async-signal-safe calls may follow a fork in a threaded program.
void becomeNobody()
{
    // Groups go first, then the gid, then the uid, because after setuid the process could no
    // longer change groups or gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        ::_exit(90);
    ::alarm(10); // never outlive a stuck test
}

bool fillAddress(sockaddr_un &address, const QByteArray &path)
{
    // Fills a sockaddr_un for connect or bind. A path as long as sun_path or longer gives false,
    // since its ending zero would not fit.
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    // Copies size plus one bytes, so the QByteArray's ending zero ends the path.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    return true;
}

// Waits for a child while the event loop runs; its exit status, or -1.
int exitStatusOf(pid_t child)
{
    // qWaitFor polls waitpid with WNOHANG, so Qt events such as the first instance's answers keep
    // being handled. reaped stops a second waitpid on a child already collected.
    int status = 0;
    bool reaped = false;
    const auto finished = [&] {
        if (!reaped && ::waitpid(child, &status, WNOHANG) == child)
            reaped = true;
        return reaped;
    };
    // After 15 seconds the child is killed and reaped so it does not linger, and -1 is returned,
    // as it is for a child ended by a signal.
    if (!QTest::qWaitFor(finished, 15'000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class ShellSingleInstanceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A fresh folder per test keeps socket names apart between tests.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void laterLaunchHandsItsMessageToTheFirst_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-in link") << QStringLiteral("kestrin://auth-callback?code=abc#access_token=xyz");
        QTest::newRow("show") << SingleInstanceGuard::showMessage;
    }

    void laterLaunchHandsItsMessageToTheFirst()
    {
        QFETCH(QString, message);
        const QString name = m_dir->filePath(QStringLiteral("guard.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstanceGuard::messageReceived);

        // The later launch blocks while it waits for the answer, as a fresh
        // process would; the first one answers from its event loop.
        std::future<HandOver> forwarded = std::async(std::launch::async, [name, message] {
            // A separate guard on the same name stands in for the later launch.
            return SingleInstanceGuard(name).handOverToRunningInstance(message);
        });
        // Polled so that the first guard can accept and answer on this thread while the worker
        // blocks.
        QTRY_VERIFY(isReady(forwarded));
        QCOMPARE(forwarded.get(), HandOver::Delivered);
        // Exactly one message arrives, equal to the one sent.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), message);
    }

    // A link over the limit is not handed over, and the running program is
    // shown instead; either way the later launch leaves.
    void overlongLinkShowsTheRunningProgram_data()
    {
        QTest::addColumn<QString>("message");
        // In both rows, only showMessage may reach the first instance: neither the long link nor
        // any text around the line break is passed on.
        QTest::newRow("20 KB link") << QStringLiteral("kestrin://auth-callback?code=") + QString(20 * 1024, u'a');
        QTest::newRow("line break") << QStringLiteral("kestrin://auth-callback?code=a\nshow");
    }

    void overlongLinkShowsTheRunningProgram()
    {
        QFETCH(QString, message);
        const QString name = m_dir->filePath(QStringLiteral("guard.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstanceGuard::messageReceived);

        std::future<HandOver> forwarded = std::async(std::launch::async, [name, message] {
            return SingleInstanceGuard(name).handOverToRunningInstance(message);
        });
        QTRY_VERIFY(isReady(forwarded));
        const HandOver result = forwarded.get();
        // Delivered still makes the later launch exit, although what arrived was the show message.
        QCOMPARE(result, HandOver::Delivered);
        QVERIFY(SingleInstanceGuard::launchShouldExit(result));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), SingleInstanceGuard::showMessage);
    }

    void whenALaunchLeaves_data()
    {
        // The launch leaves when a running instance took, or may have taken, the message. It stays
        // to become the first instance when none runs or no private socket can be used.
        QTest::addColumn<HandOver>("result");
        QTest::addColumn<bool>("exits");
        QTest::newRow("delivered") << HandOver::Delivered << true;
        QTest::newRow("ours running, no answer") << HandOver::Unconfirmed << true;
        QTest::newRow("none running") << HandOver::NoneRunning << false;
        QTest::newRow("no safe socket") << HandOver::Unavailable << false;
    }

    void whenALaunchLeaves()
    {
        QFETCH(HandOver, result);
        QFETCH(bool, exits);
        QCOMPARE(SingleInstanceGuard::launchShouldExit(result), exits);
    }

    // The socket never sits under a name another user could take first: it
    // lives in a folder only we may enter.
    void socketLivesInAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtimeDir"); // "" unset, else the mode to give it
        QTest::addColumn<bool>("usesRuntimeDir");
        QTest::newRow("runtime folder unset") << QString() << false;
        QTest::newRow("private runtime folder") << QStringLiteral("700") << true;
        QTest::newRow("runtime folder open to others") << QStringLiteral("755") << false;
        QTest::newRow("another user's runtime folder") << QStringLiteral("foreign") << false;
    }

    void socketLivesInAPrivateFolder()
    {
        QFETCH(QString, runtimeDir);
        QFETCH(bool, usesRuntimeDir);
        ScopedEnv env;
        // Data home points into the temporary folder, so the fallback instance folder is made
        // there.
        env.set("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("data"))));
        const QString runtime = m_dir->filePath(QStringLiteral("run"));
        // The runtime variable is unset, or names a run folder with mode 700 or 755, or, as root,
        // a folder handed to nobody.
        if (runtimeDir.isEmpty()) {
            env.unset("XDG_RUNTIME_DIR");
        } else {
            QVERIFY(QDir().mkpath(runtime));
            env.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            if (runtimeDir == QStringLiteral("foreign")) {
                if (::getuid() != 0)
                    QSKIP("needs root to hand a folder to another user");
                QCOMPARE(::chown(QFile::encodeName(runtime).constData(), nobody, nobody), 0);
                QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
            } else {
                // The mode string is read as octal, so 755 becomes 0755.
                QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), runtimeDir.toUInt(nullptr, 8)), 0);
            }
        }

        const QString name = SingleInstanceGuard::defaultServerName();
        const QString folder = QFileInfo(name).path();
        QVERIFY2(QFileInfo(name).isAbsolute(), qPrintable(name));
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // Only a private runtime folder is used directly; otherwise the socket goes to an instance
        // folder under the app's local data location.
        const QString expectedFolder = usesRuntimeDir ? runtime : QDir(dataFolder).filePath(QStringLiteral("instance"));
        QCOMPARE(folder, expectedFolder);
        // Whichever folder is chosen must pass the guard's own check, be owned by us and have mode
        // exactly 0700.
        QVERIFY(!SingleInstanceGuard::privateFolderProblem(folder));
        QCOMPARE(QFileInfo(folder).ownerId(), uint(::getuid()));
        QCOMPARE(modeOf(folder), mode_t(0700));

        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QVERIFY(QFileInfo::exists(name));
    }

    // A folder others may enter is not used at all, on either side.
    void sharedFolderIsRefused()
    {
        const QString shared = m_dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        // Mode 01777 lets everyone write, with the sticky bit set, as in a shared temp folder.
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString name = QDir(shared).filePath(QStringLiteral("kestrin.sock"));
        // privateFolderProblem reports this folder, so listen refuses without making the socket,
        // and a hand-over within 200 ms reports Unavailable.
        QVERIFY(SingleInstanceGuard::privateFolderProblem(shared));
        SingleInstanceGuard first(name);
        QVERIFY(!first.listen());
        QVERIFY(!QFileInfo::exists(name));
        QCOMPARE(SingleInstanceGuard(name).handOverToRunningInstance(SingleInstanceGuard::showMessage, 200),
                 HandOver::Unavailable);
    }

    void onlyTheUserMayConnect()
    {
        const QString name = m_dir->filePath(QStringLiteral("private.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        // No group or other read or write bit may be set on the socket file.
        QCOMPARE(QFile::permissions(name) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void nobodyListening()
    {
        const QString name = m_dir->filePath(QStringLiteral("none.sock"));
        // With no file at the name, a 200 ms hand-over reports nobody running.
        QCOMPARE(SingleInstanceGuard(name).handOverToRunningInstance(QStringLiteral("show"), 200), HandOver::NoneRunning);
    }

    // A relaunch starts the program again only after this one stopped
    // listening: the new one finds nobody and becomes the first instance.
    void aRelaunchFindsNobodyListening()
    {
        const QString name = m_dir->filePath(QStringLiteral("relaunch.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        // stopListening removes the socket file, so a hand-over finds nobody and a new guard can
        // listen at once.
        first.stopListening();
        QVERIFY(!first.isListening());
        QVERIFY(!QFile::exists(name));
        QCOMPARE(SingleInstanceGuard(name).handOverToRunningInstance(QStringLiteral("show"), 200), HandOver::NoneRunning);
        QVERIFY(SingleInstanceGuard(name).listen());
    }

    // A crashed run leaves its socket file behind: the next launch finds
    // nobody answering, clears it and becomes the first instance.
    void staleSocketIsReplaced()
    {
        const QString name = m_dir->filePath(QStringLiteral("stale.sock"));
        // QLocalServer removes its file on close; put a dead one back as a crash would leave it.
        {
            // The file is moved aside while the server closes, since close removes it, then moved
            // back, leaving a socket file with no listener.
            QLocalServer leftBehind;
            QVERIFY(leftBehind.listen(name));
            QVERIFY(QFile::exists(name));
            const QString kept = name + QStringLiteral(".kept");
            QVERIFY(QFile::rename(name, kept));
            leftBehind.close();
            QVERIFY(QFile::rename(kept, name));
        }
        // The dead file reads as nobody running; listen then takes the name over, and the new
        // guard receives a hand-over as usual.
        QCOMPARE(SingleInstanceGuard(name).handOverToRunningInstance(QStringLiteral("show"), 200), HandOver::NoneRunning);
        SingleInstanceGuard next(name);
        QVERIFY(next.listen());
        QSignalSpy received(&next, &SingleInstanceGuard::messageReceived);
        std::future<HandOver> forwarded = std::async(std::launch::async, [name] {
            return SingleInstanceGuard(name).handOverToRunningInstance(QStringLiteral("show"));
        });
        QTRY_VERIFY(isReady(forwarded));
        QCOMPARE(forwarded.get(), HandOver::Delivered);
        QCOMPARE(received.size(), 1);
    }

    // Two launches at once: the later one finds the first one's socket in
    // use and answering, so it must leave it alone.
    void aLiveSocketIsNeverRemoved()
    {
        const QString name = m_dir->filePath(QStringLiteral("live.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstanceGuard::messageReceived);

        // A second guard on the live name must fail to listen. The first instance still receiving
        // the next hand-over shows its socket file was kept.
        std::future<bool> secondListens = std::async(std::launch::async, [name] {
            return SingleInstanceGuard(name).listen();
        });
        QTRY_VERIFY(isReady(secondListens));
        QVERIFY(!secondListens.get());

        std::future<HandOver> forwarded = std::async(std::launch::async, [name] {
            return SingleInstanceGuard(name).handOverToRunningInstance(QStringLiteral("show"));
        });
        QTRY_VERIFY(isReady(forwarded));
        QCOMPARE(forwarded.get(), HandOver::Delivered);
        QCOMPARE(received.size(), 1);
    }

    // Even where another user can reach the socket, the first instance
    // takes nothing from them.
    void handOverFromAnotherUserIsRefused()
    {
        if (::getuid() != 0)
            QSKIP("needs root to act as a second user");
        const QString name = m_dir->filePath(QStringLiteral("guard.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstanceGuard::messageReceived);
        // The folder is opened to passage by others and the socket to writes by all, so only the
        // guard's check of the peer stands in the way.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0666), 0);

        sockaddr_un address {};
        QVERIFY(fillAddress(address, QFile::encodeName(name)));
        // A link ended by a newline, as a hand-over sends it.
        const QByteArray link = "kestrin://auth-callback?code=planted\n";
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            becomeNobody();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
                ::_exit(91);
            // The first instance may close a refused connection before the
            // link is even written; a write that fails is a refusal too.
            if (::send(fd, link.constData(), size_t(link.size()), MSG_NOSIGNAL) != link.size())
                ::_exit(0);
            // Exits 1 only when an answer starting with o came back, which counts as the link
            // being taken; 0 for no answer or any other answer.
            char answer[4] = {};
            ::_exit(::read(fd, answer, sizeof(answer)) > 0 && answer[0] == 'o' ? 1 : 0);
        }
        // The child must end with 0, and after a 100 ms grace no message may have arrived.
        QCOMPARE(exitStatusOf(child), 0);
        QTest::qWait(100);
        QCOMPARE(received.size(), 0);
    }

    // A socket served by another user's program, even with our name on the
    // file, never gets a link.
    void linkIsNotHandedToAnotherUsersListener()
    {
        if (::getuid() != 0)
            QSKIP("needs root to act as a second user");
        const QString name = m_dir->filePath(QStringLiteral("guard.sock"));
        const QByteArray path = QFile::encodeName(name);
        const QByteArray folder = QFile::encodeName(m_dir->path());
        sockaddr_un address {};
        QVERIFY(fillAddress(address, path));
        // Mode 0777 lets nobody bind its socket inside our folder.
        QCOMPARE(::chmod(folder.constData(), 0777), 0);

        // The child writes one byte to this pipe once it listens, so the parent never uses the
        // socket before it exists.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            becomeNobody();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
                || ::listen(fd, 4) != 0)
                ::_exit(91);
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(92);
            // The child reads at most 256 bytes and answers if it got any; exit 1 means a link
            // reached it.
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                ::_exit(93);
            char link[256];
            const ssize_t got = ::read(peer, link, sizeof(link));
            if (got > 0 && ::write(peer, "ok\n", 3) != 3)
                ::_exit(94);
            ::_exit(got > 0 ? 1 : 0);
        }
        ::close(ready[1]);
        char signal = 0;
        // Blocks until the child listens, or until it exits and the pipe closes.
        const bool listening = ::read(ready[0], &signal, 1) == 1;
        ::close(ready[0]);
        // Our name on the file and our folder private again: only the peer check is left.
        QCOMPARE(::chown(path.constData(), ::getuid(), ::getgid()), 0);
        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QVERIFY(listening);

        std::future<HandOver> forwarded = std::async(std::launch::async, [name] {
            const SingleInstanceGuard later(name);
            return later.handOverToRunningInstance(QStringLiteral("kestrin://auth-callback?code=secret"));
        });
        QTRY_VERIFY(isReady(forwarded));
        // The later launch meets a listener run by another user and reports Unavailable; the child
        // ending with 0 shows it got no link.
        QCOMPARE(forwarded.get(), HandOver::Unavailable);
        QCOMPARE(exitStatusOf(child), 0);
    }

    // A peer that keeps writing without ending its message is cut off.
    void oversizedMessageIsDropped()
    {
        const QString name = m_dir->filePath(QStringLiteral("big.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstanceGuard::messageReceived);
        // A raw QLocalSocket writes 10 bytes past maxMessageBytes without a newline; the guard
        // must drop the connection and emit nothing.
        std::future<bool> cutOff = std::async(std::launch::async, [name] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(2000))
                return false;
            socket.write(QByteArray(SingleInstanceGuard::maxMessageBytes + 10, 'a'));
            socket.waitForBytesWritten(2000);
            // Either a disconnect or an already unconnected state counts as being cut off.
            return socket.waitForDisconnected(5000) || socket.state() == QLocalSocket::UnconnectedState;
        });
        QTRY_VERIFY(isReady(cutOff));
        QVERIFY(cutOff.get());
        QCOMPARE(received.size(), 0);
    }

private:
    // Created in init, so each test starts with an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTEST_GUILESS_MAIN runs the tests on a QCoreApplication, which is enough since no widgets are
// shown.
QTEST_GUILESS_MAIN(ShellSingleInstanceTests)
#include "ShellSingleInstanceTests.moc"
