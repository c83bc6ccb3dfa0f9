/*
 * Selects a file in the desktop's file manager over the session D-Bus. showItem first checks that
 * the FileManager1 service is either running or can be started on demand, then sends ShowItems
 * asynchronously and returns at once. The reply is handled later by a self-deleting watcher, which
 * calls the caller's onRefused only when the answer is an error.
 */
#include "Platform/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");

bool fileManagerOnBus(const QDBusConnection &bus)
{
    const QDBusConnectionInterface *busInterface = bus.interface();
    if (!busInterface)
        return false;
    // A registered owner is enough; otherwise the bus may still start the service when it is
    // called, which is what the activatable list shows.
    if (busInterface->isServiceRegistered(serviceName).value())
        return true;
    const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(serviceName);
}

} // namespace

bool FileManagerReveal::showItem(const QString &path, std::function<void()> onRefused)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !fileManagerOnBus(bus))
        return false;

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       serviceName, QStringLiteral("ShowItems"));
    // ShowItems takes URIs, so the local path becomes a file URL; the empty string fills its
    // second argument.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher is both the sender and the context of the connection, so the lambda cannot
    // outlive it, and deleteLater frees it once the answer has been handled.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, onRefused = std::move(onRefused)] {
                         if (watcher->isError() && onRefused)
                             onRefused();
                         watcher->deleteLater();
                     });
    return true;
}
