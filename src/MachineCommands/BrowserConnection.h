#pragma once

#include "MachineCommands/BridgeHttpRequest.h"
#include "MachineCommands/BridgeHttpRequestParser.h"
#include "MachineCommands/BridgeHttpResponse.h"

#include <QObject>
#include <QPointer>

class QTcpSocket;

// One accepted bridge connection: reads until a whole request has arrived,
// hands it on, sends the single reply and closes. Connections are never
// kept open for a second request.
class BrowserConnection : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of `socket`.
    explicit BrowserConnection(QTcpSocket *socket, QObject *parent = nullptr);
    ~BrowserConnection() override;

    void start();
    // Sends `response` and closes once it has been written. Only the first
    // reply of a connection is sent.
    void send(const BridgeHttpResponse &response);
    // Drops the connection; closing twice is harmless.
    void close();

    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void requestReceived(BrowserConnection *connection, const BridgeHttpRequest &request);
    // The bytes could not be framed as a request; `status` says why.
    void requestRefused(BrowserConnection *connection, int status);
    void closed(BrowserConnection *connection);

private:
    void receive();

    QPointer<QTcpSocket> m_socket;
    BridgeHttpRequestParser m_parser;
    bool m_answered = false;
    bool m_closed = false;
};
