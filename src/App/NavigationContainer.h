#pragma once

#include <QPointer>
#include <QWidget>

class ActivityTrackingCoordinator;
class NavigationManager;
class QVBoxLayout;
class SupabaseService;
class UpdateManager;

// The main window's content: the welcome screen while the navigation screen
// is "welcome", else a fresh ContentView. It moves the navigation screen
// along with the sign-in state.
class NavigationContainer : public QWidget
{
    Q_OBJECT

public:
    NavigationContainer(NavigationManager &navigationManager, UpdateManager &updateManager,
                        ActivityTrackingCoordinator &activityTracking, QWidget *parent = nullptr);
    NavigationContainer(SupabaseService &account, NavigationManager &navigationManager, UpdateManager &updateManager,
                        ActivityTrackingCoordinator &activityTracking, QWidget *parent = nullptr);

    // "main" while signed in, else "welcome".
    void updateNavigationState();

    QWidget *currentView() const { return m_current; }

private:
    void showCurrentScreen();

    SupabaseService &m_account;
    NavigationManager &m_navigationManager;
    UpdateManager &m_updateManager;
    ActivityTrackingCoordinator &m_activityTracking;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_current;
};
