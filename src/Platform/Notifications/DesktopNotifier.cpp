/*
 * Sends each notification as an asynchronous Notify call to the desktop notification service on
 * the session bus. The fallback from setFallback takes over when the bus is not connected or the
 * call answers with an error. The fallback is read only when it is needed, so one set after a call
 * went out still covers that call's failure. A notification that neither path shows leaves only a
 * debug log line.
 */
#include "Platform/Notifications/DesktopNotifier.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/SharedInstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

// Returns the instance held by SharedInstance when one is owned there. Otherwise it returns a
// function-local static made on first use, so both paths hand back a notifier.
DesktopNotifier &DesktopNotifier::shared()
{
    if (DesktopNotifier *owned = SharedInstance<DesktopNotifier>::owned())
        return *owned;
    static DesktopNotifier unowned;
    return unowned;
}

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

void DesktopNotifier::setFallback(Fallback fallback)
{
    m_fallback = std::move(fallback);
}

void DesktopNotifier::notify(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showWithFallback(title, body);
        return;
    }
    // Each call passes 0 as the id to replace, so it asks for a new notification and never updates
    // an earlier one.
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // app name, id to replace, icon, summary, body, actions, hints, timeout (-1: the server decides)
    call << QStringLiteral("Kestrin") << uint(0) << QStringLiteral("kestrin") << title << body << QStringList()
         << QVariantMap() << int(-1);
    // The watcher is parented to the notifier, so it goes with the notifier even if no reply
    // arrives. The lambda holds copies of title and body for the fallback, made when the call is
    // sent.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        // deleteLater rather than delete, because the watcher is the object emitting the signal
        // being handled.
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            KLOG_WARNING(Notification, QStringLiteral("Desktop notification service unavailable: ") + reply.error().name());
            showWithFallback(title, body);
        }
    });
}

void DesktopNotifier::showWithFallback(const QString &title, const QString &body)
{
    // A missing fallback and one that answers false end the same way.
    if (!m_fallback || !m_fallback(title, body))
        KLOG_DEBUG(Notification, QStringLiteral("Notification not shown: no notification service and no tray"));
}
