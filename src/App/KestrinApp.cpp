#include "App/KestrinApp.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"
#include "ActivityTracking/ScreenRecording/ScreenRecorder.h"
#include "API/Database/SupabaseService.h"
#include "App/AppDelegate.h"
#include "App/AppIcon.h"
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
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/PendingMeetingUploads.h"
#include "Features/Meetings/UI/CustomNotificationManager.h"
#include "Features/Meetings/UI/TranscriptOverlayManager.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/Logging/LoggerSetup.h"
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
    // Every backend request takes its token from the account service.
    SupabaseService::serveBackendRequests();
    ThemeManager::shared();
    ThemeManager::applyApplicationPalette();
    QApplication::setWindowIcon(AppIcon::icon());

    AppDelegate::Services delegateServices;
    delegateServices.showMainWindow = [this] { showMainWindow(); };
    m_appDelegate = new AppDelegate(std::move(delegateServices), this);
    m_navigationManager = new NavigationManager(this);
    SupabaseService &account = SupabaseService::shared(); // restores a stored sign-in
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
    activityServices.syncUserFlags = [](bool screenRecording, bool continuousRecording) {
        AppState::shared().setIsScreenRecording(screenRecording);
        AppState::shared().setIsContinuousRecording(continuousRecording);
    };
    // ...and whether the continuous microphone recorder really runs.
    activityServices.setContinuousRecording = [](bool recording) {
        AppState::shared().setIsContinuousRecording(recording);
    };
    activityServices.hasProjects = [] { return !AppState::shared().projects().isEmpty(); };
    // The screen recorder is made at its first start, never at launch.
    activityServices.screenRecorder = {[] {
                                           const ScreenRecorder *recorder = ScreenRecorder::sharedIfMade();
                                           return recorder && recorder->isRecording();
                                       },
                                       [] { return ScreenRecorder::shared().startRecording(); },
                                       [] { return ScreenRecorder::shared().stopRecording(); }};
    m_activityTrackingCoordinator = new ActivityTrackingCoordinator(std::move(activityServices), this);
    // The two recorders meet through the coordinator, never through each other.
    m_activityTrackingCoordinator->joinRecorders(MeetingRecorder::shared(), ContinuousRecorder::shared());
    new FreedMemoryReturner(this);
    installRecordingStopper();
    // A transcribed meeting shows its live transcript panel; the recorder
    // itself knows no window.
    MeetingRecorder::shared().setTranscriptOverlay(&TranscriptOverlayManager::shared());
    // Likewise the detector's meeting-detected popup.
    MeetingDetector::shared().setNotificationPresenter(&CustomNotificationManager::shared());

    m_linkRouter = new IncomingLinkRouter(
        *m_navigationManager, [&account](const QUrl &url) { account.handleOAuthCallback(url); }, this);
    m_linkRouter->observeIncomingLinks(NotificationCenter::defaultCenter());

    m_mainWindow = std::make_unique<MainWindow>(AppState::shared());
    m_firstPaint = new FirstPaintGate(FirstPaintSignal::ofMainWindow(), this);
    m_mainWindow->setCentralWidget(new NavigationContainer(*m_navigationManager, *m_updateManager,
                                                           *m_activityTrackingCoordinator, m_mainWindow.get()));
    // The recorders ask through the shell's dialogs. The screen recorder,
    // made only when recording starts, blacks out the browser windows the
    // screen activity tracker has not read as showing an allowed page, and
    // sends the chunks that waited for a sign-in.
    m_alerts = std::make_shared<DialogAlertPresenter>(m_mainWindow.get());
    MeetingRecorder::shared().setAlertPresenter(m_alerts);
    ScreenRecorder::setSharedAlertPresenter(m_alerts.get());
    ScreenRecorder::setSharedBrowserAddresses(
        [coordinator = QPointer<ActivityTrackingCoordinator>(m_activityTrackingCoordinator)]() -> const BrowserWindowAddresses * {
            const ScreenActivityTracker *tracker = coordinator ? coordinator->screenActivityTracker() : nullptr;
            return tracker ? &tracker->browserWindowAddresses() : nullptr;
        });
    connect(&account, &SupabaseService::isAuthenticatedChanged, this, [this, &account] {
        if (ScreenRecorder *recorder = ScreenRecorder::sharedIfMade(); recorder && account.isAuthenticated())
            recorder->uploadWaitingChunks();
        // Meetings and microphone chunks that waited for a token go now.
        if (account.isAuthenticated() && m_sendsWaitingUploadsOnSignIn) {
            MeetingRecorder::shared().pendingUploads().runAll();
            ContinuousRecorder::shared().sendWaitingChunks();
        }
    });
    m_menuBarView = new KestrinMenuBarView(AppState::shared(), *m_activityTrackingCoordinator,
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
    // The stopper refers to the recorders only, but it must not outlive the
    // program's own set-up.
    SupabaseService::shared().setRecordingStopper({});
    ScreenRecorder::setSharedAlertPresenter(nullptr);
    ScreenRecorder::setSharedBrowserAddresses({});
}

void KestrinApp::installRecordingStopper()
{
    // Signing out first ends the recordings: the continuous recorder, a
    // meeting, the screen. Then the chunks the account recorded and did not
    // send leave with it; its meetings' uploads wait for its next sign-in.
    SupabaseService::shared().setRecordingStopper([]() -> QCoro::Task<> {
        const std::optional<QString> userId = SupabaseService::shared().signedInUserId();
        auto stopContinuous = ContinuousRecorder::shared().stopRecording();
        co_await std::move(stopContinuous);
        auto stopMeeting = MeetingRecorder::shared().stopRecording();
        co_await std::move(stopMeeting);
        if (ScreenRecorder *screen = ScreenRecorder::sharedIfMade()) {
            auto stopScreen = screen->stopRecording();
            co_await std::move(stopScreen);
        }
        if (userId) {
            auto deleteScreenChunks = ScreenRecorder::deleteSharedChunksOf(*userId);
            co_await std::move(deleteScreenChunks);
            auto deleteMicrophoneChunks = ContinuousRecorder::shared().deleteChunksOf(*userId);
            co_await std::move(deleteMicrophoneChunks);
        }
    });
}

QCoro::Task<> KestrinApp::finishEarlierMeetings()
{
    m_sendsWaitingUploadsOnSignIn = true;
    ContinuousRecorder::shared().sendWaitingChunks();
    MeetingRecorder &recorder = MeetingRecorder::shared();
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
    m_firstPaint->whenPainted([] { AppState::shared().loadAvailableAppsAtStart(); });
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
