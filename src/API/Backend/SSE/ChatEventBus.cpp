#include "API/Backend/SSE/ChatEventBus.h"

#include <QCoreApplication>
#include <QThread>

ChatEventBus &ChatEventBus::shared()
{
    static ChatEventBus bus;
    return bus;
}

ChatEventBus::ChatEventBus()
{
    // The first use may come from the stream's worker thread; the bus must
    // still hand its events out on the main thread.
    if (const auto *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void ChatEventBus::send(const ChatSSEEvent &event)
{
    if (QThread::currentThread() == thread()) {
        Q_EMIT publisher(event);
        return;
    }
    QMetaObject::invokeMethod(this, [this, event] { Q_EMIT publisher(event); }, Qt::QueuedConnection);
}
