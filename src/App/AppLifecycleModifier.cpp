/*
 * Connects the root view to program-wide events. Activation re-checks for meetings. Two
 * notification-centre posts trigger the onboarding action and the browser setup sheet. A
 * navigation request selects the apps tab, and the recorder's state is mirrored into AppState's
 * meeting mode. One flag makes the activity-tracking check start once per instance: either after a
 * delay once content first appears, or immediately on first activation, whichever comes first.
 * Destruction stops AppState's event stream.
 */
#include "App/AppLifecycleModifier.h"

#include "App/NavigationManager.h"
#include "AppState/AppState.h"
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Foundation/Logging/Logger.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QGuiApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

AppLifecycleModifier::AppLifecycleModifier(MeetingDetector &meetingDetector, MeetingRecorder &meetingRecorder,
                                           NavigationManager &navigationManager, AppState &appState,
                                           Actions actions, QObject *parent)
    : QObject(parent)
    , m_meetingDetector(meetingDetector)
    , m_meetingRecorder(meetingRecorder)
    , m_navigationManager(navigationManager)
    , m_appState(appState)
    , m_actions(std::move(actions))
{
    // Without a GUI application no activation hook is installed, so applicationBecameActive runs
    // only when called directly.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
    NotificationCenter::defaultCenter().addObserver(NotificationNames::onboardingCompleted, this,
                                                    [this](const NotificationCenter::Notification &) {
                                                        if (m_actions.onboardingCompleted)
                                                            m_actions.onboardingCompleted();
                                                    });
    NotificationCenter::defaultCenter().addObserver(NotificationNames::showBrowserSetup, this,
                                                    [this](const NotificationCenter::Notification &) {
                                                        m_appState.setShowBrowserSetup(true);
                                                    });
    // Only a change to true selects the apps tab; a change back to false leaves the current tab
    // alone.
    connect(&m_navigationManager, &NavigationManager::shouldShowManageAppsChanged, this, [this] {
        if (m_navigationManager.shouldShowManageApps())
            m_appState.setSelectedTab(ContentViewTab::apps);
    });
    // Meeting mode follows every recording start and stop.
    connect(&m_meetingRecorder, &MeetingRecorder::isRecordingChanged, this,
            [this] { m_appState.setIsMeetingMode(m_meetingRecorder.isRecording()); });
}

AppLifecycleModifier::~AppLifecycleModifier()
{
    m_appState.stopSSEConnection();
}

void AppLifecycleModifier::contentAppeared()
{
    if (m_hasCheckedPermissionsOnLaunch)
        return;
    KLOG_CRITICAL(UI, u"🚨🚨🚨 AppLifecycleModifier.onAppear - Checking permissions on launch 🚨🚨🚨"_s);
    // The flag is set before the delay, so an activation during the 500 ms wait does not start a
    // second check. The timer is bound to this object and is dropped if the object is destroyed
    // first.
    m_hasCheckedPermissionsOnLaunch = true;
    QTimer::singleShot(launchCheckDelay, this, [this] {
        if (m_actions.checkAndStartActivityTracking)
            m_actions.checkAndStartActivityTracking();
    });
}

void AppLifecycleModifier::applicationBecameActive()
{
    // Forgetting which meetings were already announced lets a meeting that is still running be
    // announced again after each activation.
    m_meetingDetector.hasShownNotificationForMeeting().clear();
    m_meetingDetector.checkForMeetings();
    // This path only applies if activation comes before the content has appeared; it starts the
    // check immediately, without the delay.
    if (!m_hasCheckedPermissionsOnLaunch) {
        m_hasCheckedPermissionsOnLaunch = true;
        if (m_actions.checkAndStartActivityTracking)
            m_actions.checkAndStartActivityTracking();
    }
}
