/*
 * Delivers every notification through one Qt signal. post emits it at once on the centre's thread
 * or queues the emission there. Each observer is a lambda connected to that signal, and it filters
 * by name.
 */
#include "Utilities/Notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent)
{
    // The default centre may first be asked for from a worker thread; its
    // observers still expect the main thread.
    if (!parent) {
        // With no application object yet, the centre stays on the thread that first asked for it.
        if (const QCoreApplication *app = QCoreApplication::instance())
            moveToThread(app->thread());
    }
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    Notification notification{name, object, userInfo};
    if (QThread::currentThread() == thread()) {
        emit posted(notification);
        return;
    }
    // The notification is moved into the queued call, so the call keeps its own copy of the
    // poster's data.
    QMetaObject::invokeMethod(
        this, [this, notification = std::move(notification)] { emit posted(notification); },
        Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::addObserver(const QString &name, QObject *context, Handler handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const Notification &notification) {
                       if (name.isEmpty() || notification.name == name)
                           handler(notification);
                   });
}
