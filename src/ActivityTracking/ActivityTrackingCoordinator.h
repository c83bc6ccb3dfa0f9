#pragma once

#include "ActivityTracking/Permissions/PermissionManager.h"

#include <QCoro/QCoroTask>
#include <QObject>

class User;

// Keeps screen tracking and the microphone tracker in line with the user's
// permissions. This build has no trackers yet: the coordinator keeps the
// flags and the published state honestly but captures nothing, and says so
// in the log whenever tracking would start.
class ActivityTrackingCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAudioTrackingActive READ isAudioTrackingActive NOTIFY isAudioTrackingActiveChanged)

public:
    explicit ActivityTrackingCoordinator(QObject *parent = nullptr);

    // Takes the user's screen and audio consent (absent counts as no) and
    // aligns the trackers with it.
    void updateUserPermissions(const User &user);

    // Withdraws both permissions, which stops every tracker.
    void stopAllTracking();

    // Sets the user's audio flag to `enabled` and aligns the microphone
    // tracker; on failure clears the flag again and answers false.
    QCoro::Task<bool> setAudioRecordingEnabled(bool enabled);

    bool isAudioTrackingActive() const { return m_isAudioTrackingActive; }

    PermissionManager &permissionManager() { return m_permissionManager; }
    const PermissionManager &permissionManager() const { return m_permissionManager; }

Q_SIGNALS:
    void isAudioTrackingActiveChanged();

private:
    // Brings the trackers in line with the flags; false when one that
    // should run cannot.
    bool alignTrackers();
    void setAudioTrackingActive(bool active);

    PermissionManager m_permissionManager;
    bool m_isAudioTrackingActive = false;
};
