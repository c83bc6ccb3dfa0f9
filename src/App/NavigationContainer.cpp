#include "App/NavigationContainer.h"

#include "API/Database/SupabaseService.h"
#include "App/ContentView.h"
#include "App/NavigationManager.h"
#include "Features/Onboarding/Views/WelcomeView.h"

#include <QVBoxLayout>

NavigationContainer::NavigationContainer(NavigationManager &navigationManager, UpdateManager &updateManager,
                                         ActivityTrackingCoordinator &activityTracking, QWidget *parent)
    : NavigationContainer(SupabaseService::shared(), navigationManager, updateManager, activityTracking, parent)
{
}

NavigationContainer::NavigationContainer(SupabaseService &account, NavigationManager &navigationManager,
                                         UpdateManager &updateManager, ActivityTrackingCoordinator &activityTracking,
                                         QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_navigationManager(navigationManager)
    , m_updateManager(updateManager)
    , m_activityTracking(activityTracking)
{
    setObjectName(QStringLiteral("NavigationContainer"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    connect(&m_navigationManager, &NavigationManager::currentScreenChanged, this,
            &NavigationContainer::showCurrentScreen);
    // Queued, so that the shown ContentView takes its own clean-up turn first.
    connect(&m_account, &SupabaseService::isAuthenticatedChanged, this, &NavigationContainer::updateNavigationState,
            Qt::QueuedConnection);
    // The first screen is chosen a turn later, before the first paint: a
    // session kept in a file has been restored by then (its restore was
    // queued first), so a signed-in start does not make the welcome screen
    // only to replace it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateNavigationState();
            showCurrentScreen();
        },
        Qt::QueuedConnection);
}

void NavigationContainer::updateNavigationState()
{
    m_navigationManager.setCurrentScreen(m_account.isAuthenticated() ? NavigationManager::Screen::main
                                                                     : NavigationManager::Screen::welcome);
}

void NavigationContainer::showCurrentScreen()
{
    const bool wantsMain = m_navigationManager.currentScreen() == NavigationManager::Screen::main;
    if (m_current && (qobject_cast<ContentView *>(m_current) != nullptr) == wantsMain)
        return;
    // Leaving ContentView ends its per-window state (and stops the event stream).
    delete m_current;
    if (wantsMain)
        m_current = new ContentView(m_navigationManager, m_updateManager, m_activityTracking, this);
    else
        m_current = new WelcomeView(m_account, this);
    m_layout->addWidget(m_current);
    // Shown now, not a turn later as the layout would: the window may be
    // painted before then.
    if (isVisible())
        m_current->show();
}
