#pragma once

#include "MachineCommands/BridgeBodyBudget.h"
#include "MachineCommands/BridgeHttpRequest.h"
#include "MachineCommands/BridgeHttpRequestParser.h"
#include "MachineCommands/BridgeHttpResponse.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

// One accepted bridge connection: reads until a whole request has arrived,
// hands it on, sends the single reply and closes. Connections are never
// kept open for a second request, nor for a peer that stops sending or
// reading: a header block that takes too long or a body that stalls is
// answered with 408.
class BrowserConnection : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        // From the connection's start to the end of its header block.
        std::chrono::milliseconds headerTimeout{10'000};
        // The longest pause while a body arrives or the reply is written.
        std::chrono::milliseconds stallTimeout{10'000};
    };

    // Takes ownership of `socket`. The body of the request is reserved in
    // `bodyBudget` before it is read; a body the budget cannot hold is
    // refused with 413.
    BrowserConnection(QTcpSocket *socket, Limits limits, std::shared_ptr<BridgeBodyBudget> bodyBudget,
                      QObject *parent = nullptr);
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
    // The bytes could not be framed as a request, or came too slowly;
    // `status` says why.
    void requestRefused(BrowserConnection *connection, int status);
    void closed(BrowserConnection *connection);

private:
    void receive();
    void handleTimeout();

    QPointer<QTcpSocket> m_socket;
    Limits m_limits;
    std::shared_ptr<BridgeBodyBudget> m_bodyBudget;
    std::unique_ptr<BridgeBodyBudget::Reservation> m_bodyReservation;
    BridgeHttpRequestParser m_parser;
    QTimer m_deadline;
    bool m_answered = false;
    bool m_closed = false;
};
