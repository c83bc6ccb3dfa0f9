#pragma once

#include "App/ContentGate.h"
#include "App/MainContentView.h"
#include "App/ProfileMenu.h"
#include "App/ProjectsSidebar.h"
#include "App/UserSessionSetup.h"
#include "Features/BrowserSetup/Views/BrowserSetupView.h"

#include <QPointer>
#include <QWidget>

class ActivityTrackingCoordinator;
class AppLifecycleModifier;
class AppState;
class AuthenticationModifier;
class ExtensionManager;
class MeetingDetector;
class MeetingRecorder;
class NavigationManager;
class QVBoxLayout;
class SupabaseService;
class UpdateManager;

// The root view of the main window. It chooses the screen that fills the
// window (update required, welcome, loading, onboarding or the main
// interface) on every change of what it observes, runs the per-user set-up
// at sign-in and the clean-up at sign-out, and holds the main interface's
// own state: the profile menu and the settings popup.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    // The shared objects it observes; the program's own unless a test gives others.
    struct Services
    {
        AppState &appState;
        SupabaseService &account;
        MeetingDetector &meetingDetector;
        MeetingRecorder &meetingRecorder;
        // The browser setup sheet's; the program's own when null.
        ExtensionManager *extensionManager = nullptr;
    };

    ContentView(NavigationManager &navigationManager, UpdateManager &updateManager,
                ActivityTrackingCoordinator &activityTracking, QWidget *parent = nullptr);
    ContentView(Services services, NavigationManager &navigationManager, UpdateManager &updateManager,
                ActivityTrackingCoordinator &activityTracking, UserSessionSetup::Timing timing,
                QWidget *parent = nullptr);
    ~ContentView() override;

    ContentScreen currentScreen() const { return m_screen; }
    QWidget *currentScreenWidget() const { return m_screenWidget; }
    UserSessionSetup &sessionSetup() { return *m_setup; }

    // Parts of the main interface; null while another screen is shown.
    ProjectsSidebar *sidebar() const { return m_sidebar; }
    ProfileMenu *profileMenu() const { return m_profileMenu; }
    MainContentView *mainContentView() const { return m_mainContent; }

    bool isSettingsPopupShown() const { return m_settingsLayer != nullptr; }
    void setShowSettingsPopup(bool show);
    QWidget *settingsLayer() const { return m_settingsLayer; }

    // The browser setup sheet over the main interface, while AppState asks
    // for it; null otherwise.
    BrowserSetupView *browserSetupView() const { return m_browserSetup; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshScreen();
    QWidget *makeScreen(ContentScreen screen);
    QWidget *makeLoadingView();
    QWidget *makeMainInterface();
    // Shows or removes the browser setup sheet to match AppState.
    void refreshBrowserSetup();
    void placeBrowserSetup();

    Services m_services;
    NavigationManager &m_navigationManager;
    UpdateManager &m_updateManager;
    ActivityTrackingCoordinator &m_activityTracking;

    UserSessionSetup *m_setup = nullptr;
    AuthenticationModifier *m_authentication = nullptr;
    AppLifecycleModifier *m_lifecycle = nullptr;

    bool m_hasAppeared = false;
    ContentScreen m_screen = ContentScreen::loading;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_screenWidget;
    QPointer<ProjectsSidebar> m_sidebar;
    QPointer<ProfileMenu> m_profileMenu;
    QPointer<MainContentView> m_mainContent;
    QPointer<QWidget> m_settingsLayer;
    QPointer<QWidget> m_browserSetupLayer;
    QPointer<BrowserSetupView> m_browserSetup;
};
