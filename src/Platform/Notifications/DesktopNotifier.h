#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Shows the program's user notifications through the desktop's notification
// service (org.freedesktop.Notifications on the session bus). Where no such
// service answers, a fallback handed in from above (the tray icon's balloon)
// shows them instead. Notifications
// carry no actions; the desktop presents them whether or not we are in front.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    static DesktopNotifier &shared();

    explicit DesktopNotifier(QObject *parent = nullptr);

    // Shows a notification some other way when the service is missing;
    // answers false when it could not show it either.
    using Fallback = std::function<bool(const QString &title, const QString &body)>;
    void setFallback(Fallback fallback);

    // Returns at once; the delivery happens asynchronously.
    void notify(const QString &title, const QString &body);

private:
    void showWithFallback(const QString &title, const QString &body);

    Fallback m_fallback;
};
