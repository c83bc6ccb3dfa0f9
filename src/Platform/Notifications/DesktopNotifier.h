#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QSystemTrayIcon;

// Shows the program's user notifications through the desktop's notification
// service (org.freedesktop.Notifications on the session bus). Where no such
// service answers, the tray icon's balloon shows them instead. Notifications
// carry no actions; the desktop presents them whether or not we are in front.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    static DesktopNotifier &shared();

    explicit DesktopNotifier(QObject *parent = nullptr);

    // The tray icon whose balloon serves when the service is missing.
    void setFallbackTrayIcon(QSystemTrayIcon *trayIcon);

    // Returns at once; the delivery happens asynchronously.
    void notify(const QString &title, const QString &body);

private:
    void showInTray(const QString &title, const QString &body);

    QPointer<QSystemTrayIcon> m_fallbackTrayIcon;
};
