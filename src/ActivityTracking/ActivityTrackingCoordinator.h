#pragma once

#include "ActivityTracking/Permissions/PermissionManager.h"
#include "Foundation/System/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class AccessibilityService;
class PermissionCenter;
class ScreenActivityTracker;
class TextRecognizer;
class User;
class WindowCapture;
class WindowList;

// Keeps the trackers in line with the user's permissions. It owns the
// permission manager and, when USE_SCREEN_CAPTURE_MODULE is exactly "true",
// the screen activity tracker, which then follows canRecordScreen on its
// own. This build has no speech tracker: the audio flag is kept and
// published honestly, and the log says that nothing is captured.
class ActivityTrackingCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAudioTrackingActive READ isAudioTrackingActive NOTIFY isAudioTrackingActiveChanged)
    Q_PROPERTY(bool isScreenTrackingActive READ isScreenTrackingActive NOTIFY isScreenTrackingActiveChanged)

public:
    // What the screen activity tracker reads the desktop through.
    struct ScreenFacilities
    {
        std::shared_ptr<WindowList> windowList;
        std::shared_ptr<AccessibilityService> accessibility;
        std::shared_ptr<WindowCapture> windowCapture;
        std::shared_ptr<TextRecognizer> textRecognizer;
    };

    // What the shell hands in; everything may be left empty.
    struct Services
    {
        // Mirrors the user's two flags into the store after each profile update.
        PermissionManager::UserFlagsSync syncUserFlags;
        // Asked once, only when the screen switch is on; without a window
        // list no screen tracker is made. When empty: the desktop's window
        // list and text recognizer, and the permission center's capture and
        // accessibility service.
        std::function<ScreenFacilities()> screenFacilities;
        // The shared permission center when null.
        PermissionCenter *permissionCenter = nullptr;
        // The program's timers when empty.
        OneShotTimerFactory timers;
    };

    explicit ActivityTrackingCoordinator(QObject *parent = nullptr);
    explicit ActivityTrackingCoordinator(Services services, QObject *parent = nullptr);
    ~ActivityTrackingCoordinator() override;

    // Takes the user's screen and audio consent (absent counts as no) and
    // aligns the trackers with it.
    void updateUserPermissions(const User &user);

    // Withdraws both permissions, which stops every tracker.
    void stopAllTracking();

    // Sets the user's audio flag to `enabled` and aligns the microphone
    // tracker; on failure clears the flag again and answers false.
    QCoro::Task<bool> setAudioRecordingEnabled(bool enabled);

    bool isAudioTrackingActive() const { return m_isAudioTrackingActive; }
    // Mirrors the screen tracker's isTracking; false without one.
    bool isScreenTrackingActive() const { return m_isScreenTrackingActive; }

    PermissionManager &permissionManager() { return *m_permissionManager; }
    const PermissionManager &permissionManager() const { return *m_permissionManager; }
    // Null unless the screen switch is on and the shell handed in a window list.
    ScreenActivityTracker *screenActivityTracker() const { return m_screenTracker; }

Q_SIGNALS:
    void isAudioTrackingActiveChanged();
    void isScreenTrackingActiveChanged();

private:
    void createScreenTracker(Services &services);
    // Brings the trackers in line with the flags; false when one that
    // should run cannot.
    bool alignTrackers();
    void setAudioTrackingActive(bool active);
    void setScreenTrackingActive(bool active);

    PermissionManager *m_permissionManager = nullptr;
    ScreenActivityTracker *m_screenTracker = nullptr;
    bool m_isAudioTrackingActive = false;
    bool m_isScreenTrackingActive = false;
};
