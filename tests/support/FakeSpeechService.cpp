/*
 * Runs a local WebSocket server that plays a streaming speech service for tests. start() listens
 * on a free localhost port and socketUrl() names it. Each accepted socket gets a Connection record
 * at the same index in m_connections as the socket has in m_sockets. The per-socket handlers write
 * frames, the open flag and the close code into that record by index. Scripted replies go through
 * sendText and the helpers built on it, which all accept a negative index counted from the newest
 * connection. The connected, frameReceived and disconnected signals let a test wait in the event
 * loop for each step.
 */
#include "FakeSpeechService.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

QByteArray FakeSpeechService::tokenReply()
{
    // expires_at is computed from the current UTC time plus the same 600 seconds as expires_in, so
    // the two fields agree. It is written as ISO 8601 text.
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("token"), QStringLiteral("meeting-token")},
                             {QStringLiteral("expires_at"),
                              QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate)},
                             {QStringLiteral("expires_in"), 600},
                         })
        .toJson(QJsonDocument::Compact);
}

FakeSpeechService::FakeSpeechService(QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("FakeSpeechService"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) {
                // Each handshake that reaches this signal is counted, even a refused one. Setting
                // allowed to false keeps the socket from opening.
                ++m_attempts;
                authenticator->setAllowed(!m_refuse);
            });
    connect(m_server, &QWebSocketServer::newConnection, this, [this] {
        // Several connections can be pending when the signal fires once, so the loop drains them
        // all before returning.
        while (QWebSocket *socket = m_server->nextPendingConnection()) {
            Connection connection;
            const QNetworkRequest request = socket->request();
            connection.url = request.url();
            for (const QByteArray &name : request.rawHeaderList())
                connection.headers.insert(name.toLower(), request.rawHeader(name));
            // The index is read before the append, so it is this record's position and also this
            // socket's position in m_sockets. The lambdas capture the number rather than a
            // reference, because later appends may move the list's storage.
            const int index = int(m_connections.size());
            m_connections.append(connection);
            // The server hands the socket over: it goes with this service.
            socket->setParent(this);
            m_sockets.append(socket);
            connect(socket, &QWebSocket::binaryMessageReceived, this, [this, index](const QByteArray &data) {
                m_connections[index].binaryFrames.append(data);
                Q_EMIT frameReceived();
            });
            connect(socket, &QWebSocket::textMessageReceived, this, [this, index, socket](const QString &text) {
                m_connections[index].textFrames.append(text);
                Q_EMIT frameReceived();
                // Text that is not a JSON object parses to an empty object. It is still recorded
                // above but never answered.
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                if (!m_answerTerminate || message.value(QStringLiteral("type")).toString() != QLatin1String("Terminate"))
                    return;
                for (const QString &answer : std::as_const(m_terminateAnswer))
                    socket->sendTextMessage(answer);
                // The default of -1 from answerTerminateWith leaves the socket open after the
                // answers.
                if (m_terminateCloseCode >= 0)
                    socket->close(QWebSocketProtocol::CloseCode(m_terminateCloseCode));
            });
            connect(socket, &QWebSocket::disconnected, this, [this, index, socket] {
                // This also fires for sockets the service closes itself, such as one on a wrong
                // path, so their records end closed too.
                m_connections[index].open = false;
                m_connections[index].closeCode = int(socket->closeCode());
                Q_EMIT disconnected();
            });
            // A connection on any other path is still recorded and counted, so a test can inspect
            // its URL. It is closed with policy-violated and gets neither the connected signal nor
            // a Begin.
            if (connection.url.path() != QLatin1String("/v3/ws")) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
                continue;
            }
            Q_EMIT connected();
            // Session ids follow connection order from 1: the third connection is greeted with
            // "session-3".
            if (m_beginOnConnect)
                sendBegin(QStringLiteral("session-%1").arg(index + 1), index);
        }
    });
}

FakeSpeechService::~FakeSpeechService()
{
    for (QWebSocket *socket : std::as_const(m_sockets)) {
        // The handlers are detached first, so the disconnected signal that abort may raise does
        // not write into m_connections or emit signals during teardown.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
    m_server->close();
}

qsizetype FakeSpeechService::Connection::audioBytes() const
{
    qsizetype total = 0;
    // The total is summed over every binary frame, e.g. frames of 3200 and 1600 bytes give 4800.
    for (const QByteArray &frame : binaryFrames)
        total += frame.size();
    return total;
}

bool FakeSpeechService::start()
{
    // Port 0 lets the system pick a free port, which serverPort() and socketUrl() report
    // afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString FakeSpeechService::socketUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1/v3/ws").arg(m_server->serverPort());
}

int FakeSpeechService::resolve(int index) const
{
    // A negative index counts back from the end: with three connections, -1 gives 2 and -3 gives
    // 0. A non-negative index passes through unchanged.
    return index < 0 ? int(m_connections.size()) + index : index;
}

const FakeSpeechService::Connection &FakeSpeechService::connection(int index) const
{
    return m_connections.at(resolve(index));
}

void FakeSpeechService::sendText(const QString &text, int index)
{
    m_sockets.at(resolve(index))->sendTextMessage(text);
}

void FakeSpeechService::sendBinary(const QByteArray &data, int index)
{
    m_sockets.at(resolve(index))->sendBinaryMessage(data);
}

void FakeSpeechService::sendBegin(const QString &sessionId, int index)
{
    QJsonObject begin{{QStringLiteral("type"), QStringLiteral("Begin")}};
    // An empty id leaves out the session_id field entirely, which scripts a Begin without one.
    if (!sessionId.isEmpty())
        begin.insert(QStringLiteral("session_id"), sessionId);
    sendText(QString::fromUtf8(QJsonDocument(begin).toJson(QJsonDocument::Compact)), index);
}

QString FakeSpeechService::turnMessage(int order, const QString &transcript, bool endOfTurn)
{
    const QJsonObject turn{{QStringLiteral("type"), QStringLiteral("Turn")},
                           {QStringLiteral("turn_order"), order},
                           {QStringLiteral("transcript"), transcript},
                           {QStringLiteral("end_of_turn"), endOfTurn}};
    return QString::fromUtf8(QJsonDocument(turn).toJson(QJsonDocument::Compact));
}

QString FakeSpeechService::terminationMessage()
{
    // The literal has the same compact form the other messages get from QJsonDocument.
    return QStringLiteral(R"({"type":"Termination"})");
}

void FakeSpeechService::sendTurn(int order, const QString &transcript, bool endOfTurn, int index)
{
    sendText(turnMessage(order, transcript, endOfTurn), index);
}

void FakeSpeechService::sendTermination(int index)
{
    sendText(terminationMessage(), index);
}

void FakeSpeechService::sendError(const QString &error, int index)
{
    sendText(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact)),
             index);
}

void FakeSpeechService::closeConnection(int code, int index)
{
    m_sockets.at(resolve(index))->close(QWebSocketProtocol::CloseCode(code));
}

void FakeSpeechService::setOutgoingFrameSize(quint64 bytes, int index)
{
    m_sockets.at(resolve(index))->setOutgoingFrameSize(bytes);
}
