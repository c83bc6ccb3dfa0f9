#include "ActivityTracking/Permissions/PermissionManager.h"

#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"

#include <QPointer>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

PermissionManager::PermissionManager(UserFlagsSync syncUserFlags, QObject *parent)
    : QObject(parent)
    , m_syncUserFlags(std::move(syncUserFlags))
    , m_envScreenEnabled(switchIsOn(Env::get(QStringLiteral("USE_SCREEN_CAPTURE_MODULE"))))
    , m_envAudioEnabled(switchIsOn(Env::get(QStringLiteral("USE_AUDIO_RECORDING_MODULE"))))
{
    updatePermissionStates();
    KLOG_INFO(Permission, QStringLiteral("PermissionManager initialized - Screen env: ") + boolText(m_envScreenEnabled)
                              + QStringLiteral(", Audio env: ") + boolText(m_envAudioEnabled));
}

void PermissionManager::updateUserPermissions(const User &user)
{
    const bool screen = user.allowScreenRecording().value_or(false);
    const bool audio = user.allowAudioRecording().value_or(false);
    KLOG_INFO(Permission, QStringLiteral("🔄 updateUserPermissions called with user - allowScreen: ") + boolText(screen)
                              + QStringLiteral(", allowAudio: ") + boolText(audio));
    m_userScreenPermission = screen;
    m_userAudioPermission = audio;
    updatePermissionStates();

    // Always after the current work, even on the GUI thread, so the store
    // hears of the flags once whoever called us is done.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<PermissionManager>(this), screen, audio] {
            if (!self)
                return;
            if (self->m_syncUserFlags)
                self->m_syncUserFlags(screen, audio);
            KLOG_INFO(Permission, QStringLiteral("📱 Synced AppState - isScreenRecording: ") + boolText(screen)
                                      + QStringLiteral(", isContinuousRecording: ") + boolText(audio));
        },
        Qt::QueuedConnection);

    KLOG_INFO(Permission, QStringLiteral("User permissions updated - Screen: ") + boolText(m_userScreenPermission)
                              + QStringLiteral(", Audio: ") + boolText(m_userAudioPermission));
}

void PermissionManager::updatePermissions(bool screenRecording, bool audioRecording)
{
    m_userScreenPermission = screenRecording;
    m_userAudioPermission = audioRecording;
    updatePermissionStates();
}

void PermissionManager::updatePermissionStates()
{
    const bool screen = m_envScreenEnabled && m_userScreenPermission;
    const bool audio = m_envAudioEnabled && m_userAudioPermission;
    if (screen != m_canRecordScreen) {
        m_canRecordScreen = screen;
        KLOG_INFO(Permission, QStringLiteral("Screen recording permission changed to: ") + boolText(screen));
        Q_EMIT canRecordScreenChanged(screen);
    }
    if (audio != m_canRecordAudio) {
        m_canRecordAudio = audio;
        KLOG_INFO(Permission, QStringLiteral("Audio recording permission changed to: ") + boolText(audio));
        Q_EMIT canRecordAudioChanged(audio);
    }
}
