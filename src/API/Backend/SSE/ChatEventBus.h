#pragma once

#include "API/Backend/SSE/ChatSSEEvent.h"

#include <QObject>

// The in-process bus of chat events. One instance for the life of the
// process; it lives on the main thread, so subscribers there are called on
// the main thread whichever thread sent the event.
class ChatEventBus : public QObject
{
    Q_OBJECT

public:
    static ChatEventBus &shared();

    // Sent on the main thread: every current subscriber has the event when
    // this returns. Sent elsewhere: queued to the main thread, in send order,
    // and handed to whoever subscribes by the time it arrives there.
    // Nothing is kept for later subscribers.
    void send(const ChatSSEEvent &event);

Q_SIGNALS:
    // Every event sent after the connection is made; connect to subscribe.
    void publisher(const ChatSSEEvent &event);

public:
    // The shell makes the program's one; shared() finds it.
    ChatEventBus();

private:
    Q_DISABLE_COPY_MOVE(ChatEventBus)
};
