#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service as a test plays it: owns
// org.freedesktop.Notifications on the session bus (the private one of the
// desktop tests) and records every Notify call.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification
    {
        QString appName;
        QString summary;
        QString body;
    };

    NotificationRecorder();
    ~NotificationRecorder() override;

    // Whether it owns the service name; false when another service does.
    bool isRegistered() const { return m_registered; }
    const QList<Notification> &notifications() const { return m_notifications; }
    QStringList summaries() const;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities() const;
    void CloseNotification(uint id);

private:
    QList<Notification> m_notifications;
    bool m_registered = false;
};
