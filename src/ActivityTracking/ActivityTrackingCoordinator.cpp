#include "ActivityTracking/ActivityTrackingCoordinator.h"

#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"

ActivityTrackingCoordinator::ActivityTrackingCoordinator(QObject *parent)
    : QObject(parent)
{
}

void ActivityTrackingCoordinator::updateUserPermissions(const User &user)
{
    m_permissionManager.setUserScreenPermission(user.allowScreenRecording().value_or(false));
    m_permissionManager.setUserAudioPermission(user.allowAudioRecording().value_or(false));
    KLOG_INFO(Activity,
              QStringLiteral("User permissions updated: screen=%1, audio=%2")
                  .arg(m_permissionManager.userScreenPermission() ? "true" : "false",
                       m_permissionManager.userAudioPermission() ? "true" : "false"));
    alignTrackers();
}

void ActivityTrackingCoordinator::stopAllTracking()
{
    m_permissionManager.setUserScreenPermission(false);
    m_permissionManager.setUserAudioPermission(false);
    alignTrackers();
}

QCoro::Task<bool> ActivityTrackingCoordinator::setAudioRecordingEnabled(bool enabled)
{
    m_permissionManager.setUserAudioPermission(enabled);
    if (alignTrackers())
        co_return true;
    m_permissionManager.setUserAudioPermission(false);
    alignTrackers();
    co_return false;
}

bool ActivityTrackingCoordinator::alignTrackers()
{
    // No screen or speech tracker exists in this build: the published state
    // follows the audio flag so the menus stay consistent, but nothing is
    // captured and nothing is stored.
    const bool wantsAudio = m_permissionManager.userAudioPermission();
    if (wantsAudio && !m_isAudioTrackingActive)
        KLOG_INFO(Activity,
                  QStringLiteral("Audio tracking enabled, but this build has no speech tracker: nothing is captured"));
    if (m_permissionManager.userScreenPermission())
        KLOG_INFO(Activity,
                  QStringLiteral("Screen tracking permitted, but this build has no screen tracker: nothing is captured"));
    setAudioTrackingActive(wantsAudio);
    return true;
}

void ActivityTrackingCoordinator::setAudioTrackingActive(bool active)
{
    if (m_isAudioTrackingActive == active)
        return;
    m_isAudioTrackingActive = active;
    Q_EMIT isAudioTrackingActiveChanged();
}
