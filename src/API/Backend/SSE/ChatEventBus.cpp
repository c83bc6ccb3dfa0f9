#include "API/Backend/SSE/ChatEventBus.h"
#include "Foundation/System/SharedInstance.h"

#include <QCoreApplication>
#include <QThread>

ChatEventBus &ChatEventBus::shared()
{
    if (ChatEventBus *owned = SharedInstance<ChatEventBus>::owned())
        return *owned;
    static ChatEventBus unowned;
    return unowned;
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
