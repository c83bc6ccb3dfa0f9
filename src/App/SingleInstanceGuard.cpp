/*
 * Lets one running program per user own a local socket and lets later launches hand it a single
 * line of text. defaultServerName picks a socket path inside a folder only the current user may
 * enter, and listen binds there. handOverToRunningInstance connects, checks that the listener runs
 * as the same user, sends the newline-ended message and waits for an "ok" reply. On the listening
 * side, acceptConnections refuses peers of other users, and readMessage answers each complete line
 * with "ok" before emitting messageReceived. Folder checks go through privateFolderProblem, both
 * when the name is chosen and again before connecting or listening.
 */
#include "App/SingleInstanceGuard.h"

#include "Foundation/Logging/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user on the other end of a connected local socket.
std::optional<uid_t> peerUser(const QLocalSocket &socket)
{
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    // A failed query yields no user, which isOurs treats as foreign.
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isOurs(const std::optional<uid_t> &user)
{
    return user && *user == ::getuid();
}

QString userText(const std::optional<uid_t> &user)
{
    return user ? QString::number(*user) : QStringLiteral("unknown");
}

// Our own folder for the socket when there is no private runtime folder:
// made user-only, and tightened if a previous run left it looser.
std::optional<QString> prepareOwnFolder(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    // Only the parent gets default permissions; the folder itself is made next with 0700, so it
    // never exists with wider rights than that.
    if (!QDir().mkpath(QFileInfo(folder).path()))
        return QStringLiteral("its parent cannot be made");
    // EEXIST is accepted because an existing folder is checked below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place is neither tightened
    // nor accepted.
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    // The final verdict comes from privateFolderProblem, whether or not the folder was tightened.
    return SingleInstanceGuard::privateFolderProblem(folder);
}

} // namespace

std::optional<QString> SingleInstanceGuard::privateFolderProblem(const QString &folder)
{
    struct stat info {};
    // lstat again, so even a link pointing at a private folder is refused as not a folder.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::getuid())
        return QStringLiteral("it belongs to user %1").arg(info.st_uid);
    // 077 covers every group and other bit: a 0750 folder fails and a 0700 folder passes.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("other users may enter it");
    return std::nullopt;
}

QString SingleInstanceGuard::defaultServerName()
{
    // The uid in the name keeps users apart even within a shared folder.
    const QString name = QStringLiteral("kestrin-%1.sock").arg(uint(::getuid()));
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        const std::optional<QString> problem = privateFolderProblem(runtimeDir);
        // An XDG_RUNTIME_DIR that fails the check falls through to the app's own data folder.
        if (!problem)
            return QDir(runtimeDir).filePath(name);
        KLOG_WARNING(App, QStringLiteral("Not using XDG_RUNTIME_DIR for the single-instance socket: ") + *problem);
    }
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dataFolder.isEmpty()) {
        KLOG_WARNING(App, QStringLiteral("No private folder for the single-instance socket: no data location"));
        // An empty name makes listensInPrivateFolder refuse, so neither handing over nor listening
        // happens.
        return {};
    }
    const QString folder = QDir(dataFolder).filePath(QStringLiteral("instance"));
    if (const std::optional<QString> problem = prepareOwnFolder(folder)) {
        KLOG_WARNING(App, QStringLiteral("No private folder for the single-instance socket: ") + *problem);
        return {};
    }
    return QDir(folder).filePath(name);
}

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

void SingleInstanceGuard::stopListening()
{
    if (m_server)
        m_server->close();
}

bool SingleInstanceGuard::listensInPrivateFolder() const
{
    // A relative name would not point into a folder that this check examines.
    if (m_serverName.isEmpty() || !QFileInfo(m_serverName).isAbsolute()) {
        KLOG_WARNING(App, QStringLiteral("Single-instance socket unavailable: no private folder for it"));
        return false;
    }
    if (const std::optional<QString> problem = privateFolderProblem(QFileInfo(m_serverName).path())) {
        KLOG_WARNING(App,
                     QStringLiteral("Single-instance socket unavailable: its folder is not private (%1)").arg(*problem));
        return false;
    }
    return true;
}

SingleInstanceGuard::HandOver SingleInstanceGuard::handOverToRunningInstance(const QString &message,
                                                                             int timeoutMs) const
{
    if (!listensInPrivateFolder())
        return HandOver::Unavailable;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs)) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            // No socket file, or a refused connection, means no program is listening, so this
            // launch may become the first.
            return HandOver::NoneRunning;
        case QLocalSocket::SocketTimeoutError:
            KLOG_WARNING(App, QStringLiteral("The running program does not accept the hand-over"));
            // Something holds the socket but does not accept; launchShouldExit still ends this
            // launch.
            return HandOver::Unconfirmed;
        default:
            KLOG_WARNING(App, QStringLiteral("Single-instance socket unavailable: ") + socket.errorString());
            return HandOver::Unavailable;
        }
    }
    // The listener's uid is checked before anything is sent, so a message never goes to another
    // user's server.
    const std::optional<uid_t> listener = peerUser(socket);
    if (!isOurs(listener)) {
        KLOG_WARNING(App, QStringLiteral("The single-instance socket is served by user %1; nothing handed over")
                              .arg(userText(listener)));
        return HandOver::Unavailable;
    }

    QByteArray payload = message.toUtf8();
    // A newline inside the message would split it, and readMessage drops anything over
    // maxMessageBytes. In either case only the show request is sent.
    if (payload.size() > maxMessageBytes || payload.contains('\n')) {
        KLOG_WARNING(App, QStringLiteral("Not handing over a link of %1 bytes (the limit is %2); showing the running "
                                         "program instead")
                              .arg(payload.size())
                              .arg(maxMessageBytes));
        payload = showMessage.toUtf8();
    }
    payload.append('\n');
    socket.write(payload);
    // The first instance answers once it has the whole message.
    if (socket.waitForBytesWritten(timeoutMs) && socket.waitForReadyRead(timeoutMs)
        && socket.readAll().startsWith("ok"))
        return HandOver::Delivered;
    KLOG_WARNING(App, QStringLiteral("The running program did not confirm the hand-over"));
    return HandOver::Unconfirmed;
}

bool SingleInstanceGuard::launchShouldExit(HandOver result)
{
    // Unconfirmed also exits because something answered the connection; only NoneRunning and
    // Unavailable let this launch go on.
    return result == HandOver::Delivered || result == HandOver::Unconfirmed;
}

bool SingleInstanceGuard::nobodyAnswers() const
{
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    // Only a refusal within one second marks the socket file as dead; a timeout or a successful
    // connect leaves it alone.
    return !probe.waitForConnected(1000) && probe.error() == QLocalSocket::ConnectionRefusedError;
}

bool SingleInstanceGuard::listen()
{
    // A second call reports the first server's state instead of binding again.
    if (m_server)
        return m_server->isListening();
    if (!listensInPrivateFolder())
        return false;
    m_server = new QLocalServer(this);
    // No socket options: with them Qt binds elsewhere and renames the socket
    // over whatever holds the name, a running program's socket included.
    bool listening = m_server->listen(m_serverName);
    // A name in use is removed only when nobody answers on it; a live program keeps its socket,
    // and this listen fails.
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError && nobodyAnswers()) {
        // Left behind by a run that ended without closing it.
        KLOG_INFO(App, QStringLiteral("Removing a single-instance socket nobody answers on"));
        QLocalServer::removeServer(m_serverName);
        listening = m_server->listen(m_serverName);
    }
    if (!listening) {
        KLOG_WARNING(App, QStringLiteral("Single-instance socket unavailable: ") + m_server->errorString());
        return false;
    }
    // The folder already keeps others out; the socket says the same.
    ::chmod(QFile::encodeName(m_server->fullServerName()).constData(), 0600);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
    return true;
}

bool SingleInstanceGuard::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceGuard::acceptConnections()
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Each accepted socket deletes itself on disconnect; the guard keeps no list of them.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const std::optional<uid_t> sender = peerUser(*socket);
        if (!isOurs(sender)) {
            KLOG_WARNING(App, QStringLiteral("Refused a hand-over from user %1").arg(userText(sender)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // Read at once as well, because data may have arrived before the readyRead connection
        // existed.
        readMessage(socket);
    }
}

void SingleInstanceGuard::readMessage(QLocalSocket *socket)
{
    // peek leaves a partial line buffered until a later readyRead completes it. Reading
    // maxMessageBytes + 2 fits a full-length message with its newline plus one byte:
    // maxMessageBytes + 1 bytes with no newline already means too long.
    const QByteArray buffered = socket->peek(maxMessageBytes + 2);
    const qsizetype end = buffered.indexOf('\n');
    if (end < 0) {
        if (buffered.size() > maxMessageBytes) {
            KLOG_WARNING(App, QStringLiteral("Dropped a hand-over longer than %1 bytes").arg(maxMessageBytes));
            socket->abort();
        }
        return;
    }
    // read takes bytes only up to and including the newline, and chopped(1) drops the newline.
    const QString message = QString::fromUtf8(socket->read(end + 1).chopped(1));
    // The reply goes out before the message is handled, so the later launch's wait for "ok" does
    // not include the work of connected slots.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (message == showMessage)
        KLOG_INFO(App, QStringLiteral("A later launch asked to show the window"));
    else if (message == renewPairingMessage)
        KLOG_INFO(App, QStringLiteral("A later launch asked to renew the browser pairing secret"));
    else
        KLOG_INFO(App, QStringLiteral("A later launch handed over a link of %1 bytes").arg(message.toUtf8().size()));
    // Every complete message is emitted, the show and renew requests included; the receivers tell
    // them apart.
    Q_EMIT messageReceived(message);
}
