#pragma once

#include "Foundation/System/OneShotTimer.h"
#include "MachineCommands/BridgeBodyBudget.h"
#include "MachineCommands/BridgeHttpRequest.h"
#include "MachineCommands/BridgeHttpRequestParser.h"
#include "MachineCommands/BridgeHttpResponse.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QTcpSocket;

// One accepted bridge connection: reads until a whole request has arrived,
// hands it on, sends the single reply and closes. Connections are never
// kept open for a second request, nor for a peer that stops sending or
// reading.
//
// The bridge judges the header block before any of the body is taken: a
// request it refuses there is answered at once. Only a request that carried
// the pairing secret (the connection is then "authenticated") may send a
// body of any size; its bytes count against the shared body budget as they
// arrive, and the body must keep up a minimum rate. Everything else must be
// answered within the header time-out from the connection's start.
class BrowserConnection : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        // From the connection's start to the end of its header block, and to
        // the end of the request for a peer that is not authenticated.
        std::chrono::milliseconds headerTimeout{10'000};
        // The longest wait while the reply is written.
        std::chrono::milliseconds stallTimeout{10'000};
        // An authenticated body gets this long after its header block before
        // it is held to the rate below...
        std::chrono::milliseconds bodyGracePeriod{1000};
        // ... and then must have brought this many bytes per second since.
        qint64 minBodyBytesPerSecond = 64 * 1024;
        // How often that is checked.
        std::chrono::milliseconds bodyRateCheckInterval{1000};
    };

    // What the bridge makes of a header block.
    struct Admission
    {
        // The status to answer at once; 0 lets the request go on.
        int refusal = 0;
        // The request carried the pairing secret.
        bool authenticated = false;
    };
    // Gets the request line and headers, and the body length they declare.
    using HeaderCheck = std::function<Admission(const BridgeHttpRequest &head, qint64 declaredBodyLength)>;

    // Takes ownership of `socket`. `checkHeaders` judges each header block
    // as soon as it is complete.
    BrowserConnection(QTcpSocket *socket, Limits limits, std::shared_ptr<BridgeBodyBudget> bodyBudget,
                      HeaderCheck checkHeaders, OneShotTimerFactory timers, QObject *parent = nullptr);
    ~BrowserConnection() override;

    void start();
    // Sends `response` and closes once it has been written. Only the first
    // reply of a connection is sent.
    void send(const BridgeHttpResponse &response);
    // Drops the connection; closing twice is harmless.
    void close();
    // Takes in what the peer has sent already without waiting for the event
    // loop, so a request that is on its way is judged before the bridge
    // closes this connection to make room for another.
    void readWaiting();

    bool isClosed() const { return m_closed; }
    // A request of this connection carried the pairing secret.
    bool isAuthenticated() const { return m_authenticated; }

Q_SIGNALS:
    void requestReceived(BrowserConnection *connection, const BridgeHttpRequest &request);
    // The request was refused: it could not be framed (400, 431), came too
    // slowly (408), its body did not fit the budget (413), or the bridge
    // refused its header block (its own status); `status` is the answer.
    void requestRefused(BrowserConnection *connection, int status);
    void closed(BrowserConnection *connection);

private:
    void receive();
    bool admitHeaders();
    bool holdBody(qint64 bytes);
    void scheduleRateCheck(int check);
    void checkBodyRate(int check);
    void handleTimeout();

    QPointer<QTcpSocket> m_socket;
    Limits m_limits;
    std::shared_ptr<BridgeBodyBudget> m_bodyBudget;
    std::unique_ptr<BridgeBodyBudget::Reservation> m_bodyReservation;
    HeaderCheck m_checkHeaders;
    BridgeHttpRequestParser m_parser;
    std::unique_ptr<OneShotTimer> m_deadline;
    std::unique_ptr<OneShotTimer> m_rateCheck;
    bool m_authenticated = false;
    bool m_answered = false;
    bool m_closed = false;
};
