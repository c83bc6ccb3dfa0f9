#include "App/SingleInstanceGuard.h"

#include "Foundation/Logging/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {

// A socket in a shared folder could be planted by someone else; links may
// carry sign-in codes, so they only go to a socket of our own user.
bool socketBelongsToUs(const QString &serverName)
{
    if (!serverName.contains(QLatin1Char('/')))
        return true; // resolved by QLocalSocket itself; checked after connecting
    const QFileInfo info(serverName);
    return !info.exists() || info.ownerId() == uint(::getuid());
}

} // namespace

QString SingleInstanceGuard::defaultServerName()
{
    const QString name = QStringLiteral("kestrin-%1").arg(uint(::getuid()));
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return QDir(runtimeDir).filePath(name + QStringLiteral(".sock"));
    return name;
}

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::forwardToRunningInstance(const QString &message, int timeoutMs) const
{
    QByteArray payload = message.toUtf8();
    if (payload.size() > maxMessageBytes || payload.contains('\n') || !socketBelongsToUs(m_serverName))
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    payload.append('\n');
    socket.write(payload);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The first instance answers once it has the whole message.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.readAll().startsWith("ok");
}

bool SingleInstanceGuard::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // A socket left behind by a crashed run: nobody answered on it, so it is ours to clear.
        if (m_server->serverError() == QAbstractSocket::AddressInUseError && socketBelongsToUs(m_serverName)) {
            QLocalServer::removeServer(m_serverName);
            m_server->listen(m_serverName);
        }
    }
    if (!m_server->isListening()) {
        KLOG_WARNING(App, QStringLiteral("Single-instance socket unavailable: ") + m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
    return true;
}

bool SingleInstanceGuard::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceGuard::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        readMessage(socket);
    }
}

void SingleInstanceGuard::readMessage(QLocalSocket *socket)
{
    const QByteArray buffered = socket->peek(maxMessageBytes + 2);
    const qsizetype end = buffered.indexOf('\n');
    if (end < 0) {
        if (buffered.size() > maxMessageBytes)
            socket->abort();
        return;
    }
    const QString message = QString::fromUtf8(socket->read(end + 1).chopped(1));
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageReceived(message);
}
