#include "App/KestrinApp.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"
#include "ActivityTracking/ScreenRecording/ScreenRecorder.h"
#include "API/Database/SupabaseService.h"
#include "App/AppDelegate.h"
#include "App/AppIcon.h"
#include "App/AppServices.h"
#include "App/FirstPaintGate.h"
#include "App/FreedMemoryReturner.h"
#include "App/FirstPaintSignal.h"
#include "App/IncomingLinkRouter.h"
#include "App/KestrinMenuBarView.h"
#include "App/MainWindow.h"
#include "App/NavigationContainer.h"
#include "App/NavigationManager.h"
#include "App/SingleInstanceGuard.h"
#include "AppState/AppState.h"
#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/PendingMeetingUploads.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/Logging/LoggerSetup.h"
#include "Platform/Network/UrlSession.h"
#include "Platform/Notifications/DesktopNotifier.h"
#include "UI/DesignSystem/DialogAlertPresenter.h"
#include "UI/DesignSystem/ThemeManager.h"
#include "UI/DesignSystem/VisualEffectView.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/UpdateManager/UpdateManager.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>

void KestrinApp::configureLogging()
{
    configureMacOSLogger();
    KLOG_INFO(App, QStringLiteral("🚀 Kestrin macOS app starting..."));
    KLOG_INFO(App, QStringLiteral("Log level configured from v=") + Env::get(QStringLiteral("v")));
}

QString KestrinApp::linkFromArguments(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return {};
    const QUrl candidate(arguments.at(1), QUrl::StrictMode);
    return candidate.isValid() && candidate.scheme() == IncomingLinkRouter::scheme ? arguments.at(1) : QString();
}

KestrinApp::KestrinApp(QObject *parent)
    : QObject(parent)
{
    // The services first, in the order they need one another; every backend
    // request takes its token from their account service. The screen
    // recorder, made only when recording starts, blacks out the browser
    // windows the screen activity tracker has not read as showing an allowed
    // page; the recorders ask through the shell's dialogs.
    m_alerts = std::make_shared<DialogAlertPresenter>();
    AppServices::ShellParts shellParts;
    shellParts.alerts = m_alerts;
    shellParts.browserAddresses = [this]() -> const BrowserWindowAddresses * {
        const ScreenActivityTracker *tracker =
            m_activityTrackingCoordinator ? m_activityTrackingCoordinator->screenActivityTracker() : nullptr;
        return tracker ? &tracker->browserWindowAddresses() : nullptr;
    };
    m_services = std::make_unique<AppServices>(std::move(shellParts));
    AppServices &services = *m_services;
    AppState &store = services.store();
    ThemeManager::applyApplicationPalette();
    QApplication::setWindowIcon(AppIcon::icon());

    AppDelegate::Services delegateServices;
    delegateServices.showMainWindow = [this] { showMainWindow(); };
    m_appDelegate = new AppDelegate(std::move(delegateServices), this);
    m_navigationManager = new NavigationManager(this);
    SupabaseService &account = services.account();
    // The version check carries the user's token, so it waits for the kept
    // session; restoring it is local and quick. The restore runs from the
    // event loop, so it cannot have ended yet. Nor does the first paint need
    // the check: it waits for that too.
    m_updateManager = new UpdateManager({}, this, UpdateManager::Start::onRequest);
    connect(
        &account, &SupabaseService::restoreFinished, m_updateManager,
        [this] { m_firstPaint->whenPainted([this] { m_updateManager->startPeriodicUpdateChecks(); }); },
        Qt::SingleShotConnection);
    ActivityTrackingCoordinator::Services activityServices;
    // The store shows the user's own recording consent.
    activityServices.syncUserFlags = [&store](bool screenRecording, bool continuousRecording) {
        store.setIsScreenRecording(screenRecording);
        store.setIsContinuousRecording(continuousRecording);
    };
    // ...and whether the continuous microphone recorder really runs.
    activityServices.setContinuousRecording = [&store](bool recording) { store.setIsContinuousRecording(recording); };
    activityServices.hasProjects = [&store] { return !store.projects().isEmpty(); };
    // The screen recorder is made at its first start, never at launch.
    activityServices.screenRecorder = {[&services] {
                                           const ScreenRecorder *recorder = services.screenRecorderIfMade();
                                           return recorder && recorder->isRecording();
                                       },
                                       [&services] { return services.screenRecorder().startRecording(); },
                                       [&services] { return services.screenRecorder().stopRecording(); }};
    m_activityTrackingCoordinator = new ActivityTrackingCoordinator(std::move(activityServices), this);
    // The two recorders meet through the coordinator, never through each other.
    m_activityTrackingCoordinator->joinRecorders(services.meetingRecorder(), services.continuousRecorder());
    new FreedMemoryReturner(this);
    installRecordingStopper();

    m_linkRouter = new IncomingLinkRouter(
        *m_navigationManager, [&account](const QUrl &url) { account.handleOAuthCallback(url); }, this);
    m_linkRouter->observeIncomingLinks(NotificationCenter::defaultCenter());

    m_mainWindow = std::make_unique<MainWindow>(store);
    m_firstPaint = new FirstPaintGate(FirstPaintSignal::ofMainWindow(), this);
    m_mainWindow->setCentralWidget(new NavigationContainer(*m_navigationManager, *m_updateManager,
                                                           *m_activityTrackingCoordinator, m_mainWindow.get()));
    m_alerts->setParentWindow(m_mainWindow.get());
    // The screen chunks that waited for a sign-in go then.
    connect(&account, &SupabaseService::isAuthenticatedChanged, this, [this, &account] {
        if (ScreenRecorder *recorder = m_services->screenRecorderIfMade(); recorder && account.isAuthenticated())
            recorder->uploadWaitingChunks();
        // Meetings and microphone chunks that waited for a token go now.
        if (account.isAuthenticated() && m_sendsWaitingUploadsOnSignIn) {
            m_services->meetingRecorder().pendingUploads().runAll();
            m_services->continuousRecorder().sendWaitingChunks();
        }
    });
    m_menuBarView = new KestrinMenuBarView(store, *m_activityTrackingCoordinator,
                                           [this] { showMainWindow(); }, m_mainWindow.get(), this);
    // Without a desktop notification service, the tray balloon shows our notifications.
    DesktopNotifier::shared().setFallback(
        [trayIcon = QPointer<QSystemTrayIcon>(m_menuBarView->trayIcon())](const QString &title, const QString &body) {
            if (!trayIcon || !QSystemTrayIcon::isSystemTrayAvailable() || !trayIcon->isVisible())
                return false;
            trayIcon->showMessage(title, body);
            return true;
        });
}

KestrinApp::~KestrinApp()
{
    // Requests still waiting end now, as cancelled, while whatever waits for
    // them is still there.
    UrlSession::endMainThreadRequests();
    // The stopper refers to the recorders, which go with the shell.
    m_services->account().setRecordingStopper({});
    // The window and the shell's parts use the services: they go first, the
    // newest first, and the services last.
    m_mainWindow.reset();
    m_activityTrackingCoordinator = nullptr;
    while (!children().isEmpty())
        delete children().constLast();
    m_services.reset();
}

void KestrinApp::installRecordingStopper()
{
    // Signing out first ends the recordings: the continuous recorder, a
    // meeting, the screen. Then the chunks the account recorded and did not
    // send leave with it; its meetings' uploads wait for its next sign-in.
    m_services->account().setRecordingStopper([&services = *m_services]() -> QCoro::Task<> {
        const std::optional<QString> userId = services.account().signedInUserId();
        auto stopContinuous = services.continuousRecorder().stopRecording();
        co_await std::move(stopContinuous);
        auto stopMeeting = services.meetingRecorder().stopRecording();
        co_await std::move(stopMeeting);
        if (ScreenRecorder *screen = services.screenRecorderIfMade()) {
            auto stopScreen = screen->stopRecording();
            co_await std::move(stopScreen);
        }
        if (userId) {
            auto deleteScreenChunks = ScreenRecorder::deleteSharedChunksOf(*userId);
            co_await std::move(deleteScreenChunks);
            auto deleteMicrophoneChunks = services.continuousRecorder().deleteChunksOf(*userId);
            co_await std::move(deleteMicrophoneChunks);
        }
    });
}

QCoro::Task<> KestrinApp::finishEarlierMeetings()
{
    m_sendsWaitingUploadsOnSignIn = true;
    m_services->continuousRecorder().sendWaitingChunks();
    MeetingRecorder &recorder = m_services->meetingRecorder();
    QCoro::Task<int> recovering = recorder.recoverUnfinishedMeetings();
    co_await std::move(recovering);
    QCoro::Task<> sending = recorder.pendingUploads().runAll();
    recorder.pendingUploads().startPeriodicRetry();
    co_await std::move(sending);
}

void KestrinApp::launch(SingleInstanceGuard &guard, const QString &launchLink)
{
    m_appDelegate->applicationWillFinishLaunching(guard);
    VisualEffectView::prepareWindow(m_mainWindow.get());
    m_mainWindow->show();
    // The app list, the browser bridge and the extension's copy wait for the window.
    m_firstPaint->whenPainted([this] { m_services->store().loadAvailableAppsAtStart(); });
    m_firstPaint->whenPainted([this] { m_appDelegate->applicationDidFinishLaunching(); });
    // Meetings a crash left unfinished are saved once the window is up; then
    // every meeting's waiting uploads go, and again every 15 minutes.
    m_firstPaint->whenPainted([this] { finishEarlierMeetings(); });
    if (!launchLink.isEmpty())
        m_appDelegate->handleURLEvent(launchLink);
}

void KestrinApp::handleURL(const QUrl &url)
{
    m_linkRouter->handleURL(url);
}

void KestrinApp::showMainWindow()
{
    m_mainWindow->bringToFront();
}
