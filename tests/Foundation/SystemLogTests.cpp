/*
 * Tests SystemLog against a log daemon of the test's own. LogDaemonSocket binds a Unix socket in a
 * temporary folder, either as a datagram socket or as a listening stream socket, and reads back
 * what SystemLog sends. isEntry checks each entry against the classic syslog line: priority in
 * angle brackets, a timestamp, the identifier with the process id, then the category in brackets
 * and the message. The tests cover both socket types, a log created while no daemon exists, and a
 * daemon that restarts or goes away.
 */
#include "Foundation/System/SystemLog.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A log daemon of the test's own: a Unix socket bound in a private folder.
class LogDaemonSocket
{
public:
    LogDaemonSocket(const QByteArray &path, int type)
        : m_path(path)
        , m_fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed, so when the path is shorter than sun_path the copied name is
        // followed by a NUL.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Bound only when the socket opened and bind succeeded; a stream socket must also pass
        // listen with a backlog of 4, while a datagram socket skips listen.
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && (type != SOCK_STREAM || ::listen(m_fd, 4) == 0);
    }
    // Closes the accepted peer if there is one, then the socket, and unlinks the path so the next
    // daemon can bind the same name in the shared folder.
    ~LogDaemonSocket()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
    LogDaemonSocket(const LogDaemonSocket &) = delete;
    LogDaemonSocket &operator=(const LogDaemonSocket &) = delete;

    bool isBound() const { return m_bound; }

    // The next datagram, or nothing when none waits.
    QByteArray receiveDatagram() const
    {
        char buffer[8192];
        // MSG_DONTWAIT makes recv return -1 at once when no datagram waits, which becomes an empty
        // array; the tests rely on that to show nothing was sent.
        const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return size > 0 ? QByteArray(buffer, qsizetype(size)) : QByteArray();
    }

    // The accepted stream's bytes up to `count` NUL-ended entries.
    QList<QByteArray> receiveStreamEntries(int count)
    {
        // The first call accepts the connection SystemLog opened; later calls keep reading from
        // that same peer.
        if (m_peer < 0)
            m_peer = ::accept(m_fd, nullptr, nullptr);
        QByteArray bytes;
        // Reads until the bytes hold count NULs, or the peer closes or fails; one recv may bring
        // several entries or only part of one.
        while (bytes.count('\0') < count) {
            char buffer[4096];
            const ssize_t size = ::recv(m_peer, buffer, sizeof buffer, 0);
            if (size <= 0)
                break;
            bytes.append(buffer, qsizetype(size));
        }
        QList<QByteArray> entries = bytes.split('\0');
        // Splitting leaves an empty or partial tail after the last NUL, which is dropped: "a\0b\0"
        // splits into a, b and an empty piece, so two entries remain.
        entries.removeLast();
        return entries;
    }

private:
    QByteArray m_path;
    int m_fd;
    int m_peer = -1;
    bool m_bound = false;
};

bool isEntry(const QByteArray &entry, const QString &priority, const QString &message)
{
    // The message is escaped so brackets and other special characters match literally; the
    // timestamp part accepts a three-letter word, a day padded with a space, and hh:mm:ss.
    const QRegularExpression pattern(u"^<%1>\\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d app\\.kestrin\\.Test\\[%2\\]: \\[General\\] %3$"_s
                                         .arg(priority, QString::number(::getpid()), QRegularExpression::escape(message)));
    return pattern.match(QString::fromUtf8(entry)).hasMatch();
}

} // namespace

class SystemLogTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(m_folder.isValid()); }

    void writesClassicEntriesToADatagramSocket()
    {
        LogDaemonSocket daemon(socketPath(), SOCK_DGRAM);
        QVERIFY(daemon.isBound());
        // SystemLog connects in its constructor, so the daemon has to be bound before the log is
        // made.
        const SystemLog log(u"app.kestrin.Test"_s, u"General"_s, socketPath());
        QVERIFY(log.isConnected());

        log.write(SystemLog::Type::Info, u"hello ✓"_s);
        log.write(SystemLog::Type::Fault, u"boom"_s);
        const QByteArray first = daemon.receiveDatagram();
        // Each write arrives as its own datagram, in order; the non-ASCII message is decoded from
        // UTF-8 before matching.
        QVERIFY2(isEntry(first, u"14"_s, u"hello ✓"_s), first.constData());
        const QByteArray second = daemon.receiveDatagram();
        QVERIFY2(isEntry(second, u"10"_s, u"boom"_s), second.constData());
    }

    void endsEachEntryWithANulOnAStreamSocket()
    {
        LogDaemonSocket daemon(socketPath(), SOCK_STREAM);
        QVERIFY(daemon.isBound());
        const SystemLog log(u"app.kestrin.Test"_s, u"General"_s, socketPath());
        QVERIFY(log.isConnected());

        log.write(SystemLog::Type::Debug, u"one"_s);
        log.write(SystemLog::Type::Error, u"two"_s);
        // On a stream both entries can come in one read, so the NUL after each entry is the only
        // thing that separates them.
        const QList<QByteArray> entries = daemon.receiveStreamEntries(2);
        QCOMPARE(entries.size(), 2);
        QVERIFY2(isEntry(entries.at(0), u"15"_s, u"one"_s), entries.at(0).constData());
        QVERIFY2(isEntry(entries.at(1), u"11"_s, u"two"_s), entries.at(1).constData());
    }

    void withoutASocketNeverTriesAgain()
    {
        const SystemLog log(u"app.kestrin.Test"_s, u"General"_s, socketPath());
        QVERIFY(!log.isConnected());
        log.write(SystemLog::Type::Info, u"lost"_s);

        // A daemon that appears later is not looked for: the log opened once.
        LogDaemonSocket daemon(socketPath(), SOCK_DGRAM);
        QVERIFY(daemon.isBound());
        log.write(SystemLog::Type::Info, u"also lost"_s);
        QVERIFY(!log.isConnected());
        QCOMPARE(daemon.receiveDatagram(), QByteArray());
    }

    void reconnectsOnceAfterTheDaemonRestarts()
    {
        auto daemon = std::make_unique<LogDaemonSocket>(socketPath(), SOCK_DGRAM);
        QVERIFY(daemon->isBound());
        const SystemLog log(u"app.kestrin.Test"_s, u"General"_s, socketPath());
        QVERIFY(log.isConnected());

        // Destroying the daemon unlinks its path, and the new daemon binds the same path; the log
        // reaches it only by reconnecting on its next write.
        daemon.reset();
        daemon = std::make_unique<LogDaemonSocket>(socketPath(), SOCK_DGRAM);
        QVERIFY(daemon->isBound());
        log.write(SystemLog::Type::Info, u"after restart"_s);
        QVERIFY(isEntry(daemon->receiveDatagram(), u"14"_s, u"after restart"_s));

        // Gone for good: the first failed reconnection closes the log.
        daemon.reset();
        // This write finds no socket to reconnect to and closes the log, so the daemon bound
        // afterwards receives nothing.
        log.write(SystemLog::Type::Info, u"nobody listens"_s);
        QVERIFY(!log.isConnected());
        LogDaemonSocket late(socketPath(), SOCK_DGRAM);
        QVERIFY(late.isBound());
        log.write(SystemLog::Type::Info, u"still closed"_s);
        QCOMPARE(late.receiveDatagram(), QByteArray());
    }

private:
    // Every test uses this one path in the folder owned by the test object; daemons unlink it when
    // they go, which frees it for the next test.
    QByteArray socketPath() const { return QFile::encodeName(m_folder.filePath(u"log"_s)); }

    QTemporaryDir m_folder;
};

QTEST_GUILESS_MAIN(SystemLogTests)
#include "SystemLogTests.moc"
