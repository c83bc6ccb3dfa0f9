#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class AppState;
class MeetingDetector;
class MeetingRecorder;
class NavigationManager;

// The root view's reactions to the program's life: the launch check of
// activity tracking, the program becoming active again, the end of
// onboarding, the request for the browser setup sheet, the apps-tab request
// of an incoming link and meeting recording. Its end (the root view leaving the window) stops the event stream.
class AppLifecycleModifier : public QObject
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> checkAndStartActivityTracking;
        std::function<void()> onboardingCompleted;
    };

    static constexpr std::chrono::milliseconds launchCheckDelay{500};

    AppLifecycleModifier(MeetingDetector &meetingDetector, MeetingRecorder &meetingRecorder,
                         NavigationManager &navigationManager, AppState &appState, Actions actions,
                         QObject *parent = nullptr);
    ~AppLifecycleModifier() override;

    // The content came on screen; only the first call schedules the launch check.
    void contentAppeared();
    // The program became the active one.
    void applicationBecameActive();

    bool hasCheckedPermissionsOnLaunch() const { return m_hasCheckedPermissionsOnLaunch; }

private:
    MeetingDetector &m_meetingDetector;
    MeetingRecorder &m_meetingRecorder;
    NavigationManager &m_navigationManager;
    AppState &m_appState;
    Actions m_actions;
    bool m_hasCheckedPermissionsOnLaunch = false;
};
