#include "API/Backend/SSE/EventBus.h"
#include "Foundation/System/SharedInstance.h"

#include <QCoreApplication>
#include <QThread>

EventBus &EventBus::shared()
{
    if (EventBus *owned = SharedInstance<EventBus>::owned())
        return *owned;
    static EventBus unowned;
    return unowned;
}

EventBus::EventBus()
{
    // The first use may come from the stream's worker thread; the bus must
    // still hand its events out on the main thread.
    if (const auto *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void EventBus::setConnectionStatus(ConnectionStatus status)
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "EventBus::setConnectionStatus",
               "the connection status is written on the main thread only");
    m_connectionStatus = status;
    Q_EMIT connectionStatusChanged(status);
}

void EventBus::send(const SSEEvent &event)
{
    if (QThread::currentThread() == thread()) {
        Q_EMIT publisher(event);
        return;
    }
    QMetaObject::invokeMethod(this, [this, event] { Q_EMIT publisher(event); }, Qt::QueuedConnection);
}
