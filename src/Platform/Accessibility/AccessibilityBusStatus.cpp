#include "Platform/Accessibility/AccessibilityBusStatus.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {
// The bus launcher answers at once or not at all.
constexpr int kReplyTimeoutMs = 500;
}

QCoro::Task<bool> AccessibilityBusStatus::isEnabled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    ask << u"org.a11y.Status"_s << u"IsEnabled"_s;
    QDBusPendingCallWatcher watcher(bus.asyncCall(ask, kReplyTimeoutMs));
    // The watcher signals from the event loop even when the reply is in.
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusVariant> reply = watcher;
    co_return reply.isValid() && reply.value().variant().toBool();
}
