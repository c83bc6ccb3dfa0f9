#pragma once

#include "ActivityTracking/Permissions/ContinuousRecordingSwitch.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/SpeechActivity/AudioActivityTracker.h"
#include "Foundation/System/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class AccessibilityService;
class AlignmentQueue;
class ContinuousRecorder;
class MeetingRecorder;
class MicrophoneHandover;
class PermissionCenter;
class ScreenActivityTracker;
class TextRecognizer;
class User;
class WindowCapture;
class WindowList;

// The entry of activity tracking. It owns the permission manager; makes the
// screen activity tracker when USE_SCREEN_CAPTURE_MODULE is exactly "true"
// and the speech tracker when USE_AUDIO_RECORDING_MODULE is, each of which
// then follows the permission manager on its own; and keeps the screen
// recorder and the continuous microphone recorder in line with the user's
// consent. Its alignments run one at a time, from the event loop.
class ActivityTrackingCoordinator : public QObject, public ContinuousRecordingSwitch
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

    // A recorder the coordinator starts and stops.
    struct RecorderHandle
    {
        std::function<bool()> isRecording;
        std::function<QCoro::Task<bool>()> start;
        std::function<QCoro::Task<>()> stop;

        explicit operator bool() const { return isRecording && start && stop; }
    };

    // What the shell hands in; everything may be left empty.
    struct Services
    {
        // The screen recorder; none when empty, and then screen video is
        // never recorded.
        RecorderHandle screenRecorder;
        // The continuous microphone recorder; the shared one when empty.
        RecorderHandle continuousRecorder;
        // Told whether the continuous microphone recorder runs after each
        // audio alignment; the shell mirrors it into the store.
        std::function<void(bool)> setContinuousRecording;
        // Whether the user has at least one project; none counts as no.
        std::function<bool()> hasProjects;
        // What the speech tracker hears with; its permission manager is the
        // coordinator's, and so are its timers unless given here.
        AudioActivityTracker::Dependencies speech;
        // Mirrors the user's two flags into the store after each profile update.
        PermissionManager::UserFlagsSync syncUserFlags;
        // Asked once, only when the screen switch is on; without a window
        // list no screen tracker is made. When empty, the desktop's window
        // list; what it leaves empty of the rest, the permission center's
        // capture and accessibility service and the desktop's text
        // recognizer, whose module is loaded only with its first reading.
        std::function<ScreenFacilities()> screenFacilities;
        // The shared permission center when null.
        PermissionCenter *permissionCenter = nullptr;
        // The program's timers when empty.
        OneShotTimerFactory timers;
    };

    explicit ActivityTrackingCoordinator(QObject *parent = nullptr);
    explicit ActivityTrackingCoordinator(Services services, QObject *parent = nullptr);
    ~ActivityTrackingCoordinator() override;

    // Takes the user's screen and audio consent (absent counts as no); the
    // recorders are aligned with it from the event loop. The screen recorder
    // starts only once onboarding is complete and a project exists.
    void updateUserPermissions(const User &user);

    // Withdraws both permissions, which stops the trackers, and stops the
    // recorders from the event loop.
    void stopAllTracking();

    QCoro::Task<bool> setAudioRecordingEnabled(bool enabled) override;

    // "hasCompletedOnboarding" is stored true and a project exists.
    bool shouldAutoStartTracking() const;
    // Alignments queued and not yet ended.
    int pendingAlignments() const;

    bool isAudioTrackingActive() const { return m_isAudioTrackingActive; }
    // Mirrors the screen tracker's isTracking; false without one.
    bool isScreenTrackingActive() const { return m_isScreenTrackingActive; }

    // Hands both recorders the coordinator's microphone handover: a meeting
    // pauses the continuous microphone and hands it back at its end. Either
    // recorder may outlive the coordinator.
    void joinRecorders(MeetingRecorder &meeting, ContinuousRecorder &continuous);

    PermissionManager &permissionManager() { return *m_permissionManager; }
    const PermissionManager &permissionManager() const { return *m_permissionManager; }
    // Null unless the screen switch is on and the shell handed in a window list.
    ScreenActivityTracker *screenActivityTracker() const { return m_screenTracker; }
    // Null unless the audio switch is on.
    AudioActivityTracker *audioActivityTracker() const { return m_audioTracker; }

Q_SIGNALS:
    void isAudioTrackingActiveChanged();
    void isScreenTrackingActiveChanged();

private:
    void createScreenTracker(Services &services);
    void createAudioTracker(Services &services);
    QCoro::Task<> alignWithUser();
    QCoro::Task<> alignAfterStop();
    QCoro::Task<> applyAudioRecordingEnabled(bool enabled, bool &aligned);
    QCoro::Task<> syncScreenRecordingWithPermissions(bool autoStartAllowed);
    QCoro::Task<bool> syncAudioRecordingWithPermissions(bool autoStartAllowed);
    void setContinuousRecording(bool recording);
    void setAudioTrackingActive(bool active);
    void setScreenTrackingActive(bool active);

    RecorderHandle m_screenRecorder;
    RecorderHandle m_continuousRecorder;
    std::function<void(bool)> m_setContinuousRecording;
    std::function<bool()> m_hasProjects;
    std::shared_ptr<MicrophoneHandover> m_microphoneHandover;
    AlignmentQueue *m_alignments = nullptr;
    PermissionManager *m_permissionManager = nullptr;
    ScreenActivityTracker *m_screenTracker = nullptr;
    AudioActivityTracker *m_audioTracker = nullptr;
    bool m_noScreenRecorderLogged = false;
    bool m_isAudioTrackingActive = false;
    bool m_isScreenTrackingActive = false;
    // A stop is queued and has not begun.
    bool m_stopWaiting = false;
};
