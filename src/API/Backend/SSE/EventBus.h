#pragma once

#include "API/Backend/SSE/ConnectionStatus.h"
#include "API/Backend/SSE/SSEEvent.h"

#include <QObject>

// The in-process bus of the signed-in user's events, and the published
// state of the event-stream connection. One instance for the life of the
// process; it lives on the main thread, so subscribers there are called on
// the main thread whichever thread sent the event.
class EventBus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConnectionStatus connectionStatus READ connectionStatus WRITE setConnectionStatus
                   NOTIFY connectionStatusChanged)

public:
    static EventBus &shared();

    ConnectionStatus connectionStatus() const noexcept { return m_connectionStatus; }
    // Main thread only. Every assignment is announced, also one of the value
    // already held, so observers see each step the connection reports.
    void setConnectionStatus(ConnectionStatus status);

    // Sent on the main thread: every current subscriber has the event when
    // this returns. Sent elsewhere: queued to the main thread, in send order,
    // and handed to whoever subscribes by the time it arrives there.
    // Nothing is kept for later subscribers.
    void send(const SSEEvent &event);

Q_SIGNALS:
    // Every event sent after the connection is made; connect to subscribe.
    void publisher(const SSEEvent &event);
    void connectionStatusChanged(ConnectionStatus status);

public:
    // The shell makes the program's one; shared() finds it.
    EventBus();

private:
    Q_DISABLE_COPY_MOVE(EventBus)

    ConnectionStatus m_connectionStatus = ConnectionStatus::disconnected;
};
