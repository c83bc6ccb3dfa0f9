/*
 * Builds the main window's root widget and, through ContentGate, swaps the screen widget it holds
 * whenever the update, sign-in or onboarding state changes. The constructor makes
 * UserSessionSetup, AuthenticationModifier and AppLifecycleModifier over the same services;
 * sign-in changes drive the per-user set-up and clean-up, and the window's first paint releases
 * the first set-up. The settings popup and the browser setup sheet are layers laid over the whole
 * view, made on demand and removed with deleteLater. The QPointer fields go null when their
 * widgets are deleted, so the accessors report the main interface's parts only while it exists.
 */
#include "App/ContentView.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "API/Database/SupabaseService.h"
#include "App/AppLifecycleModifier.h"
#include "App/AuthenticationModifier.h"
#include "App/FirstPaintGate.h"
#include "App/FirstPaintSignal.h"
#include "App/MainContentView.h"
#include "App/ProfileLoadingView.h"
#include "App/ProfileMenu.h"
#include "App/ProjectsSidebar.h"
#include "App/UpdateRequiredView.h"
#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/BrowserSetup/Views/BrowserSetupView.h"
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/OnboardingView.h"
#include "Features/Onboarding/Views/WelcomeView.h"
#include "Features/Settings/Views/SettingsPopupView.h"
#include "UI/DesignSystem/OverlayFocusScope.h"
#include "Utilities/UpdateManager/UpdateManager.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Fixed width of the sidebar column in the main interface; the main pane takes all the width that
// remains.
constexpr int kSidebarWidth = 240;
// Gap kept between the settings popup and each edge of the view; resizeEvent subtracts it twice
// from each dimension.
constexpr int kPopupMargin = 12;

// The main interface's backdrop: a dark, partly see-through fill behind the
// sidebar and the main pane alike.
class BackdropView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0.16f, 0.16f, 0.16f, 0.7f));
    }
};

// Dims the main interface behind the browser setup sheet and keeps its clicks
// away from what lies underneath; the sheet decides when it closes.
class SheetLayer : public QWidget
{
public:
    explicit SheetLayer(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"browserSetupLayer"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.35f));
    }
    // Accepting the press stops it here, so it never reaches the main interface below, and unlike
    // the settings layer it does not close anything.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// Dims the window behind the settings popup; a click on it closes the popup.
class SettingsLayer : public QWidget
{
public:
    SettingsLayer(std::function<void()> onDismiss, QWidget *parent)
        : QWidget(parent)
        , m_onDismiss(std::move(onDismiss))
    {
        setObjectName(u"settingsLayer"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.3f));
        // After the dimming fill, the layer paints a shadow at the geometry of each visible popup
        // among its direct children.
        for (QWidget *child : findChildren<SettingsPopupView *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                SettingsPopupView::paintShadow(painter, child->geometry());
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // The dismiss callback removes this very layer; the layer outlives this handler because
        // the removal uses deleteLater.
        m_onDismiss();
    }
    void resizeEvent(QResizeEvent *) override
    {
        // The popup keeps a margin of the dimmed window around it.
        const QSize room = size() - QSize(2 * kPopupMargin, 2 * kPopupMargin);
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // Each child is sized to the room inside the margins, raised to at least its
            // minimumSizeHint, capped at its maximumSize, then centred. Example: a 1000x700 layer
            // gives 976x676 of room, and a popup with a 800x600 maximum becomes 800x600 at (100,
            // 50).
            child->resize(child->maximumSize().boundedTo(room.expandedTo(child->minimumSizeHint())));
            child->move((width() - child->width()) / 2, (height() - child->height()) / 2);
        }
    }

private:
    std::function<void()> m_onDismiss;
};

} // namespace

// Delegates with the program's shared services, no extension manager (so the shared one is used
// later) and default session timing.
ContentView::ContentView(NavigationManager &navigationManager, UpdateManager &updateManager,
                         ActivityTrackingCoordinator &activityTracking, QWidget *parent)
    : ContentView(Services{AppState::shared(), SupabaseService::shared(), MeetingDetector::shared(),
                           MeetingRecorder::shared()},
                  navigationManager, updateManager, activityTracking, UserSessionSetup::Timing{}, parent)
{
}

ContentView::ContentView(Services services, NavigationManager &navigationManager, UpdateManager &updateManager,
                         ActivityTrackingCoordinator &activityTracking, UserSessionSetup::Timing timing,
                         QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_navigationManager(navigationManager)
    , m_updateManager(updateManager)
    , m_activityTracking(activityTracking)
{
    setObjectName(u"ContentView"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    // Made before the modifiers and connections below, because their callbacks and refreshScreen
    // all read m_setup.
    m_setup = new UserSessionSetup(UserSessionSetup::Services{m_services.appState, m_services.account,
                                                              m_activityTracking, m_services.meetingDetector},
                                   timing, this);
    m_authentication = new AuthenticationModifier(
        m_services.account,
        [this](bool authenticated) {
            // On sign-out the session is cleaned up before all activity tracking stops; on sign-in
            // only the set-up runs.
            if (authenticated) {
                m_setup->setupAuthenticatedUser();
            } else {
                m_setup->cleanupUserSession();
                m_activityTracking.stopAllTracking();
            }
        },
        this);
    m_lifecycle = new AppLifecycleModifier(
        m_services.meetingDetector, m_services.meetingRecorder, m_navigationManager, m_services.appState,
        AppLifecycleModifier::Actions{[this] { m_setup->checkAndStartActivityTracking(); },
                                      [this] { m_setup->handleOnboardingCompleted(); }},
        this);

    // Each input of ContentGate gets a connection here, so the shown screen is recomputed whenever
    // any of them changes.
    connect(&m_updateManager, &UpdateManager::updateRequiredChanged, this, &ContentView::refreshScreen);
    connect(&m_services.account, &SupabaseService::isAuthenticatedChanged, this, &ContentView::refreshScreen);
    connect(m_setup, &UserSessionSetup::isCheckingOnboardingChanged, this, &ContentView::refreshScreen);
    connect(m_setup, &UserSessionSetup::needsOnboardingChanged, this, &ContentView::refreshScreen);
    connect(&m_services.appState, &AppState::showBrowserSetupChanged, this, &ContentView::refreshBrowserSetup);
    connect(m_setup, &UserSessionSetup::userNameChanged, this, [this] {
        // The profile menu exists only on the main screen, so the update is skipped elsewhere;
        // makeMainInterface reads the name afresh when it builds a menu.
        if (m_profileMenu)
            m_profileMenu->setUserName(m_setup->userName());
    });

    // The first widget is built for the initial loading value of m_screen; refreshScreen then
    // replaces it only if the gate already asks for another screen.
    m_screenWidget = makeScreen(m_screen);
    m_layout->addWidget(m_screenWidget);
    refreshScreen();
}

ContentView::~ContentView() = default;

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // showEvent runs at every show, but the deferred start-up work is scheduled only on the first.
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    // Once the window has been painted with this content (or, if it is never
    // painted, a moment later): the session's requests and checks need not
    // hold up what the user sees first.
    auto *painted = new FirstPaintSignal(window(), this);
    auto *gate = new FirstPaintGate(*painted, this);
    gate->whenPainted([this] {
        // The sign-in state is read when the action runs after the paint, not when it is
        // scheduled.
        if (m_services.account.isAuthenticated())
            m_setup->setupAuthenticatedUser();
        m_lifecycle->contentAppeared();
    });
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both overlay layers cover the whole view, so they follow its size.
    if (m_settingsLayer)
        m_settingsLayer->setGeometry(rect());
    placeBrowserSetup();
}

void ContentView::refreshScreen()
{
    const ContentGate gate{m_updateManager.updateRequired(), m_services.account.isAuthenticated(),
                           m_setup->isCheckingOnboarding(), m_setup->needsOnboarding()};
    const ContentScreen screen = gate.screen();
    // The null check lets the same screen be rebuilt if its widget was deleted and the QPointer
    // went null.
    if (screen == m_screen && m_screenWidget)
        return;
    m_screen = screen;
    // The settings popup belongs to the main interface, so it is closed before any other screen
    // replaces it.
    if (screen != ContentScreen::main)
        setShowSettingsPopup(false);
    // Deleting the old screen at once nulls the QPointers to the sidebar, profile menu and main
    // content, which are its descendants.
    delete m_screenWidget;
    m_screenWidget = makeScreen(screen);
    m_layout->addWidget(m_screenWidget);
    // The browser setup sheet may show only over the main screen, so it is checked again after
    // every screen change.
    refreshBrowserSetup();
}

QWidget *ContentView::makeScreen(ContentScreen screen)
{
    QWidget *widget = nullptr;
    switch (screen) {
    case ContentScreen::updateRequired:
        widget = new UpdateRequiredView(m_updateManager, this);
        break;
    case ContentScreen::welcome:
        widget = new WelcomeView(m_services.account, this);
        break;
    case ContentScreen::loading:
        return makeLoadingView();
    case ContentScreen::onboarding: {
        // The Gmail card takes its icon from the store's icon cache.
        AppState &appState = m_services.appState;
        // An icon is forwarded only when the store returns one; when none is found, done is never
        // called.
        auto iconLoader = [&appState](const AppItem &app, std::function<void(const QImage &)> done) {
            appState.loadAppIcon(app, [done](const std::optional<QImage> &icon) {
                if (icon)
                    done(*icon);
            });
        };
        widget = new OnboardingView(m_services.account, OnboardingFlow::Timing{}, iconLoader,
                                    OnboardingResources::backgroundVideoPath(), this);
        break;
    }
    case ContentScreen::main:
        widget = makeMainInterface();
        break;
    }
    // The window holds the minimum size (fitted to its screen), not each screen.
    return widget;
}

QWidget *ContentView::makeLoadingView()
{
    auto *view = new OnboardingBackgroundView(nullptr, this);
    view->setObjectName(u"loadingView"_s);
    view->setContent(new ProfileLoadingView(*m_setup, m_services.account, view));
    return view;
}

QWidget *ContentView::makeMainInterface()
{
    auto *interface = new BackdropView(this);
    interface->setObjectName(u"mainAppInterface"_s);
    auto *row = new QHBoxLayout(interface);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebarColumn = new QWidget(interface);
    sidebarColumn->setFixedWidth(kSidebarWidth);
    auto *column = new QVBoxLayout(sidebarColumn);
    // The 30-pixel top spacing and 16-pixel bottom margin frame the column; the sidebar takes
    // stretch 1, which pushes the profile menu to the bottom.
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addSpacing(30);
    m_sidebar = new ProjectsSidebar(m_services.appState, m_services.account, sidebarColumn);
    column->addWidget(m_sidebar, 1);
    m_profileMenu = new ProfileMenu(m_services.account, interface, sidebarColumn);
    // The name is set here because the userNameChanged connection only updates a menu that already
    // exists.
    m_profileMenu->setUserName(m_setup->userName());
    connect(m_profileMenu, &ProfileMenu::settingsRequested, this, [this] { setShowSettingsPopup(true); });
    column->addWidget(m_profileMenu);
    row->addWidget(sidebarColumn);

    auto *pane = new QWidget(interface);
    auto *paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(12, 8, 8, 8);
    m_mainContent = new MainContentView(m_services.appState, m_services.account, m_activityTracking, pane);
    paneLayout->addWidget(m_mainContent);
    // Stretch 1 gives the pane all the width left after the 240-pixel sidebar column.
    row->addWidget(pane, 1);
    return interface;
}

void ContentView::setShowSettingsPopup(bool show)
{
    // A call with the current value does nothing, so the several close paths (Escape, a click on
    // the layer, the popup's own callback) can overlap harmlessly.
    if (show == isSettingsPopupShown())
        return;
    if (!show) {
        QWidget *layer = m_settingsLayer;
        // The pointer is cleared before deleteLater, so isSettingsPopupShown turns false at once
        // while the layer, possibly still inside its own mouse handler, is destroyed later by the
        // event loop.
        m_settingsLayer = nullptr;
        layer->hide();
        layer->deleteLater();
        return;
    }
    // The popup and the focus scope are children of the layer, so removing the layer removes all
    // three.
    auto *layer = new SettingsLayer([this] { setShowSettingsPopup(false); }, this);
    auto *popup = new SettingsPopupView(m_services.account, m_services.appState, m_activityTracking,
                                        [this] { setShowSettingsPopup(false); }, layer);
    // The keyboard stays in the popup and goes back to its opener after it.
    auto *scope = new OverlayFocusScope(layer);
    scope->setEscapeAction([this] { setShowSettingsPopup(false); });
    m_settingsLayer = layer;
    // The layer covers the whole view; its resizeEvent then centres the popup within the margin.
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
    // Keys go to the popup, so that Escape closes it.
    popup->setFocus();
}

void ContentView::refreshBrowserSetup()
{
    // Both AppState's request and the main screen are needed, and refreshScreen calls this after
    // each switch, so leaving the main screen removes the sheet.
    const bool show = m_services.appState.showBrowserSetup() && m_screen == ContentScreen::main;
    if (show == (m_browserSetupLayer != nullptr))
        return;
    if (!show) {
        // The sheet goes at once, and with it every step it had scheduled.
        QWidget *layer = m_browserSetupLayer;
        m_browserSetupLayer = nullptr;
        // Cleared by hand because the QPointer would go null only when the deferred deletion
        // happens.
        m_browserSetup = nullptr;
        layer->hide();
        layer->deleteLater();
        return;
    }
    ExtensionManager &manager =
        m_services.extensionManager ? *m_services.extensionManager : ExtensionManager::shared();
    auto *layer = new SheetLayer(this);
    m_browserSetup = new BrowserSetupView(m_services.appState, manager, layer);
    m_browserSetupLayer = layer;
    placeBrowserSetup();
    layer->show();
    layer->raise();
}

void ContentView::placeBrowserSetup()
{
    if (!m_browserSetupLayer)
        return;
    m_browserSetupLayer->setGeometry(rect());
    // The sheet is at most 640x780 and keeps 20 pixels per side in a smaller view. Example: in a
    // 900x700 view it is 640x660 at (130, 20).
    const QSize size(std::min(640, width() - 40), std::min(780, height() - 40));
    m_browserSetup->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                                size.height());
}
