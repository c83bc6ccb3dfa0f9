/*
 * Serves the freedesktop notification interface on the session bus. The constructor exports this
 * object's slots at the standard path and then claims the service name. Notify records each call's
 * app name, summary and body, and the destructor releases the name and the path.
 */
#include "NotificationRecorder.h"

#include <QDBusConnection>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

NotificationRecorder::NotificationRecorder()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The checks short-circuit: with no bus, or if the path is already taken, the name is never
    // requested. m_registered is true only if all three steps succeed.
    m_registered = bus.isConnected() && bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)
                   && bus.registerService(serviceName);
}

NotificationRecorder::~NotificationRecorder()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
}

QStringList NotificationRecorder::summaries() const
{
    QStringList list;
    for (const Notification &notification : m_notifications)
        list << notification.summary;
    return list;
}

uint NotificationRecorder::Notify(const QString &appName, uint, const QString &, const QString &summary,
                                  const QString &body, const QStringList &, const QVariantMap &, int)
{
    m_notifications.append({appName, summary, body});
    // Returns the list's new size as the id, so ids run 1, 2, 3 in arrival order. replacesId is
    // ignored, so every call adds an entry.
    return uint(m_notifications.size());
}

QStringList NotificationRecorder::GetCapabilities() const
{
    // Announces support for message bodies only.
    return {QStringLiteral("body")};
}

void NotificationRecorder::CloseNotification(uint)
{
}
