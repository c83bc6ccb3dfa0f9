#include "MachineCommands/BrowserConnection.h"

#include "Foundation/Logging/Logger.h"

#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 maxReadBytes = 65536;

} // namespace

BrowserConnection::BrowserConnection(QTcpSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
}

BrowserConnection::~BrowserConnection()
{
    if (m_socket) {
        // No more callbacks into a half-destroyed connection.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void BrowserConnection::start()
{
    connect(m_socket, &QTcpSocket::readyRead, this, &BrowserConnection::receive);
    connect(m_socket, &QTcpSocket::disconnected, this, &BrowserConnection::close);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that hangs up is the normal end of a connection, not a failure.
        if (error != QAbstractSocket::RemoteHostClosedError)
            KLOG_ERROR(Browser, u"Connection failed: "_s + m_socket->errorString());
        close();
    });
    // Bytes may have arrived before the signals were connected.
    if (m_socket->bytesAvailable() > 0)
        receive();
}

void BrowserConnection::receive()
{
    while (!m_closed && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(maxReadBytes);
        // Whatever follows the one request of a connection is not read.
        if (m_answered)
            continue;
        m_parser.append(chunk);
        switch (m_parser.parse()) {
        case BridgeHttpRequestParser::State::Incomplete:
            break;
        case BridgeHttpRequestParser::State::Complete:
            Q_EMIT requestReceived(this, m_parser.takeRequest());
            break;
        case BridgeHttpRequestParser::State::Refused:
            Q_EMIT requestRefused(this, m_parser.refusalStatus());
            break;
        }
    }
}

void BrowserConnection::send(const BridgeHttpResponse &response)
{
    if (m_answered || m_closed || !m_socket)
        return;
    m_answered = true;
    m_socket->write(response.serialized());
    // Flushes what was written, then reports disconnected, which closes.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        close();
}

void BrowserConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    Q_EMIT closed(this);
}
