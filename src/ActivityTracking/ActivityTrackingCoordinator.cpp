#include "ActivityTracking/ActivityTrackingCoordinator.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"
#include "Platform/TextRecognition/TextRecognizer.h"
#include "Platform/TextRecognition/TextRecognizerFactory.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

ActivityTrackingCoordinator::ActivityTrackingCoordinator(QObject *parent)
    : ActivityTrackingCoordinator(Services{}, parent)
{
}

ActivityTrackingCoordinator::ActivityTrackingCoordinator(Services services, QObject *parent)
    : QObject(parent)
    , m_permissionManager(new PermissionManager(std::move(services.syncUserFlags), this))
{
    if (m_permissionManager->envScreenEnabled())
        createScreenTracker(services);
}

ActivityTrackingCoordinator::~ActivityTrackingCoordinator() = default;

void ActivityTrackingCoordinator::createScreenTracker(Services &services)
{
    PermissionCenter &permissionCenter = services.permissionCenter ? *services.permissionCenter
                                                                   : PermissionCenter::shared();
    ScreenFacilities facilities;
    if (services.screenFacilities) {
        facilities = services.screenFacilities();
    } else {
        facilities.windowList.reset(WindowListFactory::create(nullptr));
        facilities.accessibility = permissionCenter.facilities().accessibility;
        facilities.windowCapture = permissionCenter.facilities().windowCapture;
        facilities.textRecognizer = TextRecognizerFactory::create();
    }
    if (!facilities.windowList) {
        KLOG_WARNING(Activity, QStringLiteral("Screen capture is switched on, but there is no window list to follow: "
                                              "screen activity is not tracked"));
        return;
    }
    if (!facilities.windowList->isAvailable())
        KLOG_WARNING(Activity, QStringLiteral("The window list is unavailable (")
                                   + facilities.windowList->unavailableReason()
                                   + QStringLiteral("): screen readings will name no app"));
    ScreenActivityTracker::Dependencies dependencies;
    dependencies.windowList = std::move(facilities.windowList);
    dependencies.accessibility = std::move(facilities.accessibility);
    dependencies.windowCapture = std::move(facilities.windowCapture);
    dependencies.textRecognizer = std::move(facilities.textRecognizer);
    dependencies.permissionCenter = &permissionCenter;
    dependencies.permissionManager = m_permissionManager;
    dependencies.timers = std::move(services.timers);
    m_screenTracker = new ScreenActivityTracker(std::move(dependencies), this);
    connect(m_screenTracker, &ScreenActivityTracker::isTrackingChanged, this,
            &ActivityTrackingCoordinator::setScreenTrackingActive);
}

void ActivityTrackingCoordinator::updateUserPermissions(const User &user)
{
    m_permissionManager->updateUserPermissions(user);
    alignTrackers();
}

void ActivityTrackingCoordinator::stopAllTracking()
{
    m_permissionManager->updatePermissions(false, false);
    alignTrackers();
}

QCoro::Task<bool> ActivityTrackingCoordinator::setAudioRecordingEnabled(bool enabled)
{
    m_permissionManager->setUserAudioPermission(enabled);
    if (alignTrackers())
        co_return true;
    m_permissionManager->setUserAudioPermission(false);
    alignTrackers();
    co_return false;
}

bool ActivityTrackingCoordinator::alignTrackers()
{
    // The screen tracker follows canRecordScreen by itself. No speech
    // tracker exists in this build: the published state follows the audio
    // flag so the menus stay consistent, but nothing is captured.
    const bool wantsAudio = m_permissionManager->userAudioPermission();
    if (wantsAudio && !m_isAudioTrackingActive)
        KLOG_INFO(Activity,
                  QStringLiteral("Audio tracking enabled, but this build has no speech tracker: nothing is captured"));
    if (m_permissionManager->userScreenPermission() && !m_screenTracker)
        KLOG_INFO(Activity, QStringLiteral("Screen tracking permitted, but no screen tracker runs: nothing is captured"));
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

void ActivityTrackingCoordinator::setScreenTrackingActive(bool active)
{
    if (m_isScreenTrackingActive == active)
        return;
    m_isScreenTrackingActive = active;
    Q_EMIT isScreenTrackingActiveChanged();
}
