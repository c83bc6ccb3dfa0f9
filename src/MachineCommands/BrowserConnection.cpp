#include "MachineCommands/BrowserConnection.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"

#include <QTcpSocket>

#include <poll.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 maxReadBytes = 65536;

} // namespace

BrowserConnection::BrowserConnection(QTcpSocket *socket, Limits limits, std::shared_ptr<BridgeBodyBudget> bodyBudget,
                                     HeaderCheck checkHeaders, OneShotTimerFactory timers, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
    , m_bodyBudget(std::move(bodyBudget))
    , m_checkHeaders(std::move(checkHeaders))
{
    if (!timers)
        timers = QtOneShotTimer::factory();
    m_deadline = timers();
    m_rateCheck = timers();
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
    // The whole header block must arrive within the time-out, however
    // slowly its bytes trickle in.
    m_deadline->start(m_limits.headerTimeout, [this] { handleTimeout(); });
    // Bytes may have arrived before the signals were connected.
    if (m_socket->bytesAvailable() > 0)
        receive();
}

void BrowserConnection::readWaiting()
{
    if (m_closed || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Asked first, so that a socket with nothing waiting is not read (Qt
    // reports a wait that finds nothing as a socket error).
    pollfd descriptor{int(m_socket->socketDescriptor()), POLLIN, 0};
    if (::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLIN) != 0)
        m_socket->waitForReadyRead(0);
    // The bytes read there are handed on here when Qt held back readyRead.
    if (!m_closed && m_socket)
        receive();
}

void BrowserConnection::receive()
{
    using State = BridgeHttpRequestParser::State;
    while (!m_closed && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(maxReadBytes);
        // Whatever follows the one request of a connection is not read.
        if (m_answered)
            continue;
        const bool hadHeaders = m_parser.hasHeaders();
        m_parser.append(chunk);
        const State state = m_parser.parse();
        if (state == State::Refused) {
            Q_EMIT requestRefused(this, m_parser.refusalStatus());
            continue;
        }
        if (!hadHeaders && m_parser.hasHeaders() && !admitHeaders())
            continue;
        if (m_authenticated
            && !holdBody(state == State::Complete ? m_parser.declaredBodyLength() : m_parser.bodyBytesReceived()))
            continue;
        if (state == State::Complete) {
            m_deadline->cancel();
            m_rateCheck->cancel();
            Q_EMIT requestReceived(this, m_parser.takeRequest());
            // The body was handled; its bytes no longer count.
            m_bodyReservation.reset();
        }
    }
}

bool BrowserConnection::admitHeaders()
{
    const Admission admission =
        m_checkHeaders ? m_checkHeaders(m_parser.head(), m_parser.declaredBodyLength()) : Admission{};
    if (admission.refusal != 0) {
        Q_EMIT requestRefused(this, admission.refusal);
        return false;
    }
    m_authenticated = admission.authenticated;
    if (!m_authenticated)
        return true;
    // From here on the body is held to a rate, not to the header deadline.
    m_deadline->cancel();
    m_bodyReservation = m_bodyBudget->reserve(0);
    if (m_parser.declaredBodyLength() > 0)
        scheduleRateCheck(1);
    return true;
}

bool BrowserConnection::holdBody(qint64 bytes)
{
    if (m_bodyReservation && m_bodyReservation->growTo(bytes))
        return true;
    Q_EMIT requestRefused(this, 413);
    return false;
}

void BrowserConnection::scheduleRateCheck(int check)
{
    const auto delay = check == 1 ? m_limits.bodyGracePeriod + m_limits.bodyRateCheckInterval
                                  : m_limits.bodyRateCheckInterval;
    m_rateCheck->start(delay, [this, check] { checkBodyRate(check); });
}

void BrowserConnection::checkBodyRate(int check)
{
    if (m_closed || m_answered)
        return;
    // A slow trickle would hold the connection and its bytes for as long as
    // it likes; so would one byte now and then.
    const qint64 sinceGraceMs = qint64(check) * m_limits.bodyRateCheckInterval.count();
    const qint64 due = std::min(m_parser.declaredBodyLength(), m_limits.minBodyBytesPerSecond * sinceGraceMs / 1000);
    if (m_parser.bodyBytesReceived() < due) {
        Q_EMIT requestRefused(this, 408);
        return;
    }
    scheduleRateCheck(check + 1);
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
    Q_EMIT requestRefused(this, 408);
}

void BrowserConnection::send(const BridgeHttpResponse &response)
{
    if (m_answered || m_closed || !m_socket)
        return;
    m_answered = true;
    m_rateCheck->cancel();
    m_bodyReservation.reset();
    m_socket->write(response.serialized());
    m_deadline->start(m_limits.stallTimeout, [this] { handleTimeout(); });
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
    m_deadline->cancel();
    m_rateCheck->cancel();
    m_bodyReservation.reset();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    Q_EMIT closed(this);
}
