#include "MachineCommands/BrowserConnection.h"

#include "Foundation/Logging/Logger.h"

#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 maxReadBytes = 65536;

} // namespace

BrowserConnection::BrowserConnection(QTcpSocket *socket, Limits limits, std::shared_ptr<BridgeBodyBudget> bodyBudget,
                                     QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
    , m_bodyBudget(std::move(bodyBudget))
{
    m_socket->setParent(this);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &BrowserConnection::handleTimeout);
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
    // The whole header block must arrive within the time-out, however
    // slowly its bytes trickle in.
    m_deadline.start(m_limits.headerTimeout);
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
        const bool hadHeaders = m_parser.hasHeaders();
        m_parser.append(chunk);
        const BridgeHttpRequestParser::State state = m_parser.parse();
        if (state == BridgeHttpRequestParser::State::Refused) {
            Q_EMIT requestRefused(this, m_parser.refusalStatus());
            continue;
        }
        if (m_parser.hasHeaders() && !hadHeaders && m_parser.declaredBodyLength() > 0) {
            m_bodyReservation = m_bodyBudget->reserve(m_parser.declaredBodyLength());
            if (!m_bodyReservation) {
                KLOG_WARNING(Browser, u"[BROWSER_SERVER] Refusing a body of "_s
                                          + QString::number(m_parser.declaredBodyLength())
                                          + u" bytes: the bridge holds too much already"_s);
                Q_EMIT requestRefused(this, 413);
                continue;
            }
        }
        if (state == BridgeHttpRequestParser::State::Complete) {
            m_deadline.stop();
            Q_EMIT requestReceived(this, m_parser.takeRequest());
            // The body was handled; its bytes no longer count.
            m_bodyReservation.reset();
        } else if (m_parser.hasHeaders()) {
            // Every part of the body that arrives gives the rest more time.
            m_deadline.start(m_limits.stallTimeout);
        }
    }
}

void BrowserConnection::handleTimeout()
{
    if (m_closed)
        return;
    if (m_answered) {
        // The peer does not read the reply.
        close();
        return;
    }
    KLOG_WARNING(Browser, m_parser.hasHeaders() ? u"[BROWSER_SERVER] Request body stalled"_s
                                                : u"[BROWSER_SERVER] Request headers not complete in time"_s);
    Q_EMIT requestRefused(this, 408);
}

void BrowserConnection::send(const BridgeHttpResponse &response)
{
    if (m_answered || m_closed || !m_socket)
        return;
    m_answered = true;
    m_bodyReservation.reset();
    m_socket->write(response.serialized());
    m_deadline.start(m_limits.stallTimeout);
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
    m_deadline.stop();
    m_bodyReservation.reset();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    Q_EMIT closed(this);
}
