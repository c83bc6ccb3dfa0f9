/*
 * Writes classic syslog entries straight to a Unix socket, guarded by one mutex so several threads
 * can share a logger. The constructor connects once. write() formats an entry and sends it; on
 * failure it closes the socket, reconnects once and resends. After a failed connect or a failed
 * retry, m_givenUp is set and every later write() returns at once, so a missing daemon costs only
 * the lock.
 */
#include "Foundation/System/SystemLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

int priority(SystemLog::Type type)
{
    // Maps the types onto syslog severities; any other value falls back to notice.
    switch (type) {
    case SystemLog::Type::Debug: return LOG_DEBUG;
    case SystemLog::Type::Info: return LOG_INFO;
    case SystemLog::Type::Default: return LOG_NOTICE;
    case SystemLog::Type::Error: return LOG_ERR;
    case SystemLog::Type::Fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// "Dec 14 14:33:08", the local time stamp of a classic syslog entry.
QByteArray timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // %e pads a one-digit day with a space, as in "Dec  4 14:33:08"; 32 bytes hold that
    // 15-character stamp with room to spare.
    const size_t size = std::strftime(text, sizeof text, "%b %e %T", &local);
    return QByteArray(text, qsizetype(size));
}

} // namespace

SystemLog::SystemLog(const QString &subsystem, const QString &category, const QByteArray &socketPath)
    : m_ident(subsystem.toUtf8())
    , m_category(category.toUtf8())
    , m_socketPath(socketPath)
{
    std::lock_guard lock(m_mutex);
    if (!connectSocket())
        m_givenUp = true;
}

SystemLog::~SystemLog()
{
    std::lock_guard lock(m_mutex);
    closeSocket();
}

bool SystemLog::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_socket >= 0;
}

void SystemLog::write(Type type, const QString &message) const
{
    std::lock_guard lock(m_mutex);
    if (m_givenUp)
        return;
    // The classic entry: "<priority>time ident[pid]: [category] message".
    QByteArray entry;
    // Each UTF-16 unit becomes at most three UTF-8 bytes, so this reserves the worst case plus the
    // fixed parts.
    entry.reserve(64 + m_ident.size() + m_category.size() + message.size() * 3);
    entry += '<';
    // The facility is ORed with the severity: user (8) with error (3) gives "<11>".
    entry += QByteArray::number(LOG_USER | priority(type));
    entry += '>';
    entry += timestamp();
    entry += ' ';
    entry += m_ident;
    entry += '[';
    entry += QByteArray::number(qint64(::getpid()));
    entry += "]: [";
    entry += m_category;
    entry += "] ";
    entry += message.toUtf8();
    if (sendEntry(entry))
        return;
    // The daemon may have restarted: one new connection, and if that fails
    // the log stays closed.
    closeSocket();
    // Only this one reconnect is tried; if it or the resend fails, the socket is closed and
    // writing stops for good.
    if (!connectSocket() || !sendEntry(entry)) {
        closeSocket();
        m_givenUp = true;
    }
}

bool SystemLog::connectSocket() const
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An empty path, or one that leaves no room for the terminating NUL in the zeroed sun_path, is
    // refused.
    if (m_socketPath.isEmpty() || size_t(m_socketPath.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, m_socketPath.constData(), size_t(m_socketPath.size()));
    // A datagram socket as journald and syslog daemons offer, else a stream.
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            m_socket = fd;
            m_stream = type == SOCK_STREAM;
            return true;
        }
        const int error = errno;
        ::close(fd);
        // EPROTOTYPE means the socket at the path has the other type, so the stream attempt
        // follows; any other error ends the attempt.
        if (error != EPROTOTYPE)
            return false;
    }
    return false;
}

bool SystemLog::sendEntry(const QByteArray &entry) const
{
    if (m_socket < 0)
        return false;
    // A stream socket ends each entry with a NUL, as syslog(3) does.
    const qsizetype size = entry.size() + (m_stream ? 1 : 0);
    const char *data = entry.constData(); // constData() ends with a NUL
    qsizetype sent = 0;
    while (sent < size) {
        const ssize_t written = ::send(m_socket, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A datagram goes out whole in one send, so the first success ends the loop; a stream may
        // take partial writes, which the loop continues.
        if (!m_stream)
            return true;
        sent += written;
    }
    return true;
}

void SystemLog::closeSocket() const
{
    if (m_socket >= 0)
        ::close(m_socket);
    // Reset in every case, so that a socket value of -1 always means closed.
    m_socket = -1;
}
