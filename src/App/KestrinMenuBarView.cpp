#include "App/KestrinMenuBarView.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/KestrinLogo.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QSystemTrayIcon>

namespace {

const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

KestrinMenuBarView::KestrinMenuBarView(AppState &appState, ActivityTrackingCoordinator &activityTrackingCoordinator,
                                       std::function<void()> showMainWindow, QMainWindow *mainWindow,
                                       QObject *parent, Tray tray)
    : QObject(parent)
    , m_appState(appState)
    , m_activityTrackingCoordinator(activityTrackingCoordinator)
    , m_meetingRecorder(MeetingRecorder::shared())
    , m_meetingDetector(MeetingDetector::shared())
    , m_continuousRecorder(ContinuousRecorder::shared())
    , m_showMainWindow(std::move(showMainWindow))
    , m_quit([] { QCoreApplication::quit(); })
    , m_mainWindow(mainWindow)
{
    if (mainWindow)
        m_windowMenu = mainWindow->menuBar()->addMenu(QStringLiteral("Kestrin"));
    if (tray == Tray::always || !mainWindow || QSystemTrayIcon::isSystemTrayAvailable()) {
        m_ownedMenu = std::make_unique<QMenu>();
        m_menu = m_ownedMenu.get();
        m_trayIcon = new QSystemTrayIcon(KestrinLogo::icon(), this);
        m_trayIcon->setToolTip(QStringLiteral("Kestrin"));
        m_trayIcon->setContextMenu(m_menu);
        // A plain click opens the same pull-down menu as the context click.
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && m_menu) {
                refresh();
                m_menu->popup(QCursor::pos());
            }
        });
    } else {
        m_menu = m_windowMenu;
    }
    m_menu->setMinimumWidth(250);
    buildActions();
    fillWindowMenu();

    connect(m_menu, &QMenu::aboutToShow, this, &KestrinMenuBarView::refresh);
    if (m_windowMenu && m_windowMenu != m_menu)
        connect(m_windowMenu, &QMenu::aboutToShow, this, &KestrinMenuBarView::refresh);
    connect(&m_appState, &AppState::currentUserChanged, this, &KestrinMenuBarView::refresh);
    connect(&m_continuousRecorder, &ContinuousRecorder::isRecordingChanged, this, &KestrinMenuBarView::refresh);
    connect(&m_meetingRecorder, &MeetingRecorder::isRecordingChanged, this, &KestrinMenuBarView::refresh);
    connect(&m_activityTrackingCoordinator, &ActivityTrackingCoordinator::isAudioTrackingActiveChanged, this,
            &KestrinMenuBarView::refresh);
    connect(&m_activityTrackingCoordinator, &ActivityTrackingCoordinator::isScreenTrackingActiveChanged, this,
            &KestrinMenuBarView::refresh);
    // The audio item's reason, when it has one, shows as its tool tip.
    m_menu->setToolTipsVisible(true);
    refresh();

    if (m_trayIcon && m_mainWindow) {
        // The program lives on in the tray: closing the window hides it, and
        // closing any other last window must not end the program either.
        m_mainWindow->installEventFilter(this);
        m_quitOnLastWindowClosedBefore = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // Only shown once the menu is complete; a tray only exists when the
    // desktop offers one (never in headless runs).
    if (m_trayIcon)
        m_trayIcon->show();
}

KestrinMenuBarView::~KestrinMenuBarView()
{
    if (m_trayIcon && m_mainWindow) {
        m_mainWindow->removeEventFilter(this);
        QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosedBefore);
    }
}

bool KestrinMenuBarView::eventFilter(QObject *watched, QEvent *event)
{
    // Only the user's close (the window manager's, a spontaneous event) is
    // turned into hiding: quitting closes the window from the program, and
    // must not be held up by it.
    if (watched == m_mainWindow && event->type() == QEvent::Close && event->spontaneous()) {
        event->ignore();
        m_mainWindow->hide();
        KLOG_INFO(UI, QStringLiteral("Main window closed - Kestrin keeps running in the tray"));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void KestrinMenuBarView::buildActions()
{
    // Icons drawn in mid grey read on both light and dark native tray menus;
    // our own menu bar is always dark.
    m_iconColor = m_trayIcon ? QColor(128, 128, 128) : QColor(Qt::white);

    m_audioAction = m_menu->addAction(QString());
    m_audioAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_audioAction, &QAction::triggered, this, &KestrinMenuBarView::toggleAudioRecording);

    m_meetingAction = m_menu->addAction(QString());
    m_meetingAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(m_meetingAction, &QAction::triggered, this, &KestrinMenuBarView::toggleMeetingRecording);

    m_loginHintAction = m_menu->addAction(QStringLiteral("Please log in to use recording features"));
    m_loginHintAction->setEnabled(false);

    m_menu->addSeparator();

    m_openAction = m_menu->addAction(SymbolIcon::icon(QStringLiteral("macwindow"), m_iconColor),
                                     QStringLiteral("Open Kestrin"));
    connect(m_openAction, &QAction::triggered, this, &KestrinMenuBarView::openMainWindow);

    m_browserSetupAction = m_menu->addAction(QStringLiteral("Setup Browser Control…"));
    connect(m_browserSetupAction, &QAction::triggered, this, &KestrinMenuBarView::openBrowserSetup);

    m_menu->addSeparator();

    m_quitAction = m_menu->addAction(SymbolIcon::icon(QStringLiteral("power"), m_iconColor), QStringLiteral("Quit"));
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setMenuRole(QAction::NoRole);
    connect(m_quitAction, &QAction::triggered, this, [this] {
        if (m_quit)
            m_quit();
    });
}

void KestrinMenuBarView::fillWindowMenu()
{
    if (!m_windowMenu || m_windowMenu == m_menu)
        return;
    // The same actions as the tray's, so that their shortcuts work in the window.
    m_windowMenu->addAction(m_audioAction);
    m_windowMenu->addAction(m_meetingAction);
    m_windowMenu->addAction(m_loginHintAction);
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(m_browserSetupAction);
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(m_quitAction);
}

bool KestrinMenuBarView::recordingItemsOffered() const
{
    return m_appState.currentUser().has_value() && QSettings().value(hasCompletedOnboardingKey, false).toBool();
}

bool KestrinMenuBarView::isAudioRecordingActive() const
{
    return m_continuousRecorder.isRecording() || m_activityTrackingCoordinator.isAudioTrackingActive();
}

void KestrinMenuBarView::setQuitHandler(std::function<void()> quit)
{
    m_quit = std::move(quit);
}

QString KestrinMenuBarView::meetingTitle(const QDateTime &startedAt)
{
    return QStringLiteral("Meeting - ") + startedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void KestrinMenuBarView::refresh()
{
    const bool offered = recordingItemsOffered();

    // Hidden and disabled together, so their shortcuts do nothing either.
    for (QAction *action : {m_audioAction, m_meetingAction}) {
        action->setVisible(offered);
        action->setEnabled(offered);
    }
    m_loginHintAction->setVisible(!offered);
    // The sheet lives over the main interface, so only a user who reached it gets the item.
    m_browserSetupAction->setEnabled(offered);

    const bool audioActive = isAudioRecordingActive();
    // Without the audio module a start would only send the consent: the item
    // says so instead of offering it. A recording that runs can still be stopped.
    const bool audioAvailable = isAudioModuleOn() || audioActive;
    m_audioAction->setEnabled(offered && audioAvailable);
    if (audioAvailable) {
        m_audioAction->setText(audioActive ? QStringLiteral("Stop Audio Recording")
                                           : QStringLiteral("Start Audio Recording"));
        m_audioAction->setToolTip(m_audioAction->text());
    } else {
        m_audioAction->setText(QStringLiteral("Audio Recording Off in This Build"));
        m_audioAction->setToolTip(
            QStringLiteral("The audio recording module is off (USE_AUDIO_RECORDING_MODULE): nothing would be recorded."));
    }
    m_audioAction->setIcon(SymbolIcon::icon(
        audioActive ? QStringLiteral("waveform.circle.slash") : QStringLiteral("waveform.circle"), m_iconColor));

    const bool meetingActive = m_meetingRecorder.isRecording();
    m_meetingAction->setText(meetingActive ? QStringLiteral("Stop Meeting") : QStringLiteral("Start Meeting"));
    m_meetingAction->setIcon(
        SymbolIcon::icon(meetingActive ? QStringLiteral("stop.circle") : QStringLiteral("video"), m_iconColor));
    showRecordingStatus();
}

bool KestrinMenuBarView::isAudioModuleOn() const
{
    return m_activityTrackingCoordinator.permissionManager().envAudioEnabled();
}

QString KestrinMenuBarView::recordingStatus(bool microphone, bool screen)
{
    if (microphone && screen)
        return QStringLiteral("Kestrin: recording the microphone and the screen");
    if (microphone)
        return QStringLiteral("Kestrin: recording the microphone");
    if (screen)
        return QStringLiteral("Kestrin: recording the screen");
    return QStringLiteral("Kestrin");
}

void KestrinMenuBarView::showRecordingStatus()
{
    if (!m_trayIcon)
        return;
    const bool microphone = isAudioRecordingActive() || m_meetingRecorder.isRecording();
    const bool screen = m_activityTrackingCoordinator.isScreenTrackingActive();
    const QString status = recordingStatus(microphone, screen);
    if (m_trayIcon->toolTip() == status)
        return;
    m_trayIcon->setToolTip(status);
    if (!microphone && !screen) {
        m_trayIcon->setIcon(KestrinLogo::icon());
        return;
    }
    // The logo with a red dot in its corner, as desktops mark a recording.
    const int side = 64;
    QPixmap marked = KestrinLogo::icon().pixmap(side, side);
    QPainter painter(&marked);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(QRectF(side * 0.55, side * 0.55, side * 0.42, side * 0.42));
    painter.end();
    m_trayIcon->setIcon(QIcon(marked));
}

void KestrinMenuBarView::toggleAudioRecording()
{
    if (!recordingItemsOffered() || !m_audioAction->isEnabled())
        return;
    // The switch does what its label says: it turns recording off when the
    // menu shows it running, on otherwise. The stored permission flag can lag
    // behind the recorder (e.g. a recorder that failed to start), and
    // following it would make "Stop" start a recording.
    const bool target = !isAudioRecordingActive();
    KLOG_INFO(System, QStringLiteral("🎙️ toggleAudioRecording() requested, target state=") + boolText(target));
    applyAudioRecording(target);
}

QCoro::Task<> KestrinMenuBarView::applyAudioRecording(bool target)
{
    const QPointer<KestrinMenuBarView> self(this);
    bool aligned = false;
    try {
        auto task = m_activityTrackingCoordinator.setAudioRecordingEnabled(target);
        aligned = co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(System, QStringLiteral("🎙️ Audio recording change failed: ") + error.description());
    }
    if (!self)
        co_return;
    KLOG_INFO(System, QStringLiteral("🎙️ Audio permission alignment result: ") + boolText(aligned));

    if (!aligned) {
        KLOG_ERROR(System, QStringLiteral("🎙️ Failed to change audio recording state – leaving remote permissions unchanged"));
        co_return;
    }

    KLOG_INFO(System, QStringLiteral("🎙️ Syncing audio permission to database: ") + boolText(target));
    QJsonObject updates;
    updates.insert(QStringLiteral("allow_audio_recording"), target);
    // A failed update changes nothing here: the local recording state stays.
    SupabaseService::shared().updateUserPermissions(updates, [](bool success) {
        if (success)
            KLOG_INFO(System, QStringLiteral("🎙️ Database updated successfully"));
        else
            KLOG_ERROR(System, QStringLiteral("🎙️ Failed to update database (but local recording continues)"));
    });
}

void KestrinMenuBarView::toggleMeetingRecording()
{
    if (!recordingItemsOffered())
        return;
    if (m_meetingRecorder.isRecording())
        stopMeeting();
    else
        startMeetingMode();
}

void KestrinMenuBarView::startMeetingMode()
{
    runMeetingMode();
}

QCoro::Task<> KestrinMenuBarView::runMeetingMode()
{
    // A meeting window that was already announced may be announced again.
    m_meetingDetector.hasShownNotificationForMeeting().clear();
    m_meetingDetector.checkForMeetings();
    if (m_meetingRecorder.isRecording())
        co_return;

    try {
        auto task = m_meetingRecorder.startRecording(meetingTitle(QDateTime::currentDateTime()));
        co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Meeting, QStringLiteral("Meeting start failed: ") + error.description());
    }
}

QCoro::Task<> KestrinMenuBarView::stopMeeting()
{
    try {
        auto task = m_meetingRecorder.stopRecording();
        co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Meeting, QStringLiteral("Meeting stop failed: ") + error.description());
    }
}

void KestrinMenuBarView::openMainWindow()
{
    if (m_showMainWindow) {
        m_showMainWindow();
        return;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        const bool isMain = window->objectName() == QLatin1String("main")
                            || window->windowTitle() == QLatin1String("Kestrin")
                            || qobject_cast<QMainWindow *>(window) != nullptr;
        if (!isMain)
            continue;
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        window->activateWindow();
        return;
    }
}

void KestrinMenuBarView::openBrowserSetup()
{
    if (!recordingItemsOffered())
        return;
    openMainWindow();
    NotificationCenter::defaultCenter().post(NotificationNames::showBrowserSetup);
}
