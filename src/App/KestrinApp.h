#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class ActivityTrackingCoordinator;
class AppDelegate;
class AppServices;
class DialogAlertPresenter;
class FirstPaintGate;
class IncomingLinkRouter;
class KestrinMenuBarView;
class MainWindow;
class NavigationManager;
class SingleInstanceGuard;
class UpdateManager;

// The application: owns the services and the state the screens share (made
// first and gone last), the main window and the tray menu, and routes every
// incoming link. One exists, made by main() once the QApplication is up.
class KestrinApp : public QObject
{
    Q_OBJECT

public:
    // Sets the log level from "v" and writes the start-up lines; call first.
    static void configureLogging();
    // The "kestrin:" link a launch was given (by the desktop's URL handler), if any.
    static QString linkFromArguments(const QStringList &arguments);

    explicit KestrinApp(QObject *parent = nullptr);
    ~KestrinApp() override;

    // Shows the window, installs the link paths from `guard`, starts the
    // browser bridge and routes `launchLink` when one was given.
    void launch(SingleInstanceGuard &guard, const QString &launchLink);

    void handleURL(const QUrl &url);
    void showMainWindow();

    AppDelegate &appDelegate() const { return *m_appDelegate; }
    NavigationManager &navigationManager() const { return *m_navigationManager; }
    MainWindow &mainWindow() const { return *m_mainWindow; }

private:
    void installRecordingStopper();
    // Saves the meetings a crash left unfinished, sends what every saved
    // meeting and the microphone still owe the backend, keeps retrying every
    // 15 minutes, and from then on sends them again at each sign-in.
    QCoro::Task<> finishEarlierMeetings();

    // The recorders' permission alerts, over the main window once it is made.
    std::shared_ptr<DialogAlertPresenter> m_alerts;
    std::unique_ptr<AppServices> m_services;
    AppDelegate *m_appDelegate = nullptr;
    NavigationManager *m_navigationManager = nullptr;
    UpdateManager *m_updateManager = nullptr;
    FirstPaintGate *m_firstPaint = nullptr;
    ActivityTrackingCoordinator *m_activityTrackingCoordinator = nullptr;
    IncomingLinkRouter *m_linkRouter = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    KestrinMenuBarView *m_menuBarView = nullptr;
    // Set once the start-up pass over waiting uploads began: a sign-in
    // restored before it needs no pass of its own.
    bool m_sendsWaitingUploadsOnSignIn = false;
};
