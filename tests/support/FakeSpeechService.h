#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebSocket;
class QWebSocketServer;

// A real streaming speech service on 127.0.0.1 (ephemeral port, path
// "/v3/ws", plain ws): records each connection's URL, headers and frames,
// and plays what a test scripts ("Begin", "Turn", "Termination", "error",
// or a close), well-behaved or not. Tests point TRANSCRIPTION_SOCKET_URL at `socketUrl()`.
class FakeSpeechService : public QObject
{
    Q_OBJECT

public:
    struct Connection
    {
        QUrl url;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QList<QByteArray> binaryFrames;
        QStringList textFrames;
        bool open = true;
        int closeCode = -1; // what the client sent when it closed

        qsizetype audioBytes() const;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    // What the backend's "/transcribe/token" answers: a token good for ten minutes.
    static QByteArray tokenReply();

    explicit FakeSpeechService(QObject *parent = nullptr);
    ~FakeSpeechService() override;

    bool start();
    QString socketUrl() const;

    // Answers every new connection with "Begin" at once (default off).
    void setBeginOnConnect(bool begin) { m_beginOnConnect = begin; }
    // Refuses the handshake of new connections (the socket never opens).
    void setRefuseConnections(bool refuse) { m_refuse = refuse; }
    // Answers a client's "Terminate" with `messages`, in order, then closes
    // with `closeCode` (-1: stays open). By default nothing answers it.
    void answerTerminateWith(const QStringList &messages, int closeCode = -1)
    {
        m_terminateAnswer = messages;
        m_terminateCloseCode = closeCode;
        m_answerTerminate = true;
    }
    // The texts of a "Turn" and of a "Termination" message.
    static QString turnMessage(int order, const QString &transcript, bool endOfTurn);
    static QString terminationMessage();

    int connectionCount() const { return int(m_connections.size()); }
    int handshakeAttempts() const { return m_attempts; }
    // -1 is the newest connection.
    const Connection &connection(int index = -1) const;

    void sendText(const QString &text, int index = -1);
    void sendBinary(const QByteArray &data, int index = -1);
    void sendBegin(const QString &sessionId = QStringLiteral("session-1"), int index = -1);
    void sendTurn(int order, const QString &transcript, bool endOfTurn, int index = -1);
    void sendTermination(int index = -1);
    void sendError(const QString &error, int index = -1);
    void closeConnection(int code = 1000, int index = -1);
    // How big the frames of what it sends next may be; a longer message goes
    // out as a first frame and continuation frames.
    void setOutgoingFrameSize(quint64 bytes, int index = -1);

Q_SIGNALS:
    void connected();
    void frameReceived();
    void disconnected();

private:
    int resolve(int index) const;

    QWebSocketServer *m_server;
    QList<Connection> m_connections;
    QList<QWebSocket *> m_sockets;
    bool m_beginOnConnect = false;
    bool m_refuse = false;
    bool m_answerTerminate = false;
    QStringList m_terminateAnswer;
    int m_terminateCloseCode = -1;
    int m_attempts = 0;
};
