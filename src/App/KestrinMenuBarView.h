#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ActivityTrackingCoordinator;
class AppState;
class ContinuousRecorder;
class MeetingDetector;
class MeetingRecorder;
class QAction;
class QMainWindow;
class QSystemTrayIcon;

// The program's menu in the desktop's tray: switches for continuous audio
// recording and meeting recording (for a signed-in user past onboarding),
// bringing the main window forward, and quitting. The same actions form a
// "Kestrin" menu in the main window's menu bar, so their shortcuts work in
// the window with or without a tray. With a tray the program lives on there:
// closing the window only hides it, and "Quit" ends the program.
// Every label follows the published state of the recorders and the store.
class KestrinMenuBarView : public QObject
{
    Q_OBJECT

public:
    // Whether the menu goes into the tray: where the desktop offers one, or
    // always (a tray icon on a desktop without a tray shows nothing).
    enum class Tray { whenAvailable, always };

    // Without a window the menu always goes into the tray.
    KestrinMenuBarView(AppState &appState, ActivityTrackingCoordinator &activityTrackingCoordinator,
                       std::function<void()> showMainWindow, QMainWindow *mainWindow, QObject *parent = nullptr,
                       Tray tray = Tray::whenAvailable);
    ~KestrinMenuBarView() override;

    bool usesSystemTray() const { return m_trayIcon != nullptr; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    // The tray's menu, or the window's "Kestrin" menu where there is no tray.
    QMenu *menu() const { return m_menu; }
    // The "Kestrin" menu in the window's menu bar; null without a window.
    QMenu *windowMenu() const { return m_windowMenu; }

    QAction *audioAction() const { return m_audioAction; }
    QAction *meetingAction() const { return m_meetingAction; }
    QAction *loginHintAction() const { return m_loginHintAction; }
    QAction *openAction() const { return m_openAction; }
    // "Setup Browser Control…": brings the window forward and asks for the
    // browser setup sheet; offered with the recording items.
    QAction *browserSetupAction() const { return m_browserSetupAction; }
    QAction *quitAction() const { return m_quitAction; }

    // Signed in and past onboarding.
    bool recordingItemsOffered() const;
    // The continuous recorder runs, or the coordinator's speech tracker does.
    bool isAudioRecordingActive() const;
    // The build records the microphone at all (USE_AUDIO_RECORDING_MODULE).
    bool isAudioModuleOn() const;
    // What the tray icon's tool tip says: "Kestrin", or what is being recorded.
    static QString recordingStatus(bool microphone, bool screen);

    // What "Quit" does; by default the application quits.
    void setQuitHandler(std::function<void()> quit);

    // "Meeting - yyyy-MM-dd HH:mm" for a meeting started at `startedAt`.
    static QString meetingTitle(const QDateTime &startedAt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Brings every label, icon and availability in line with the current state.
    void refresh();
    void toggleAudioRecording();
    void toggleMeetingRecording();
    void startMeetingMode();
    void openMainWindow();
    void openBrowserSetup();

private:
    void buildActions();
    void fillWindowMenu();
    // The tray icon and its tool tip mark a recording of the microphone or the screen.
    void showRecordingStatus();
    QCoro::Task<> applyAudioRecording(bool target);
    QCoro::Task<> runMeetingMode();
    QCoro::Task<> stopMeeting();

    AppState &m_appState;
    ActivityTrackingCoordinator &m_activityTrackingCoordinator;
    MeetingRecorder &m_meetingRecorder;
    MeetingDetector &m_meetingDetector;
    ContinuousRecorder &m_continuousRecorder;
    std::function<void()> m_showMainWindow;
    std::function<void()> m_quit;

    // Owned here when it lives in the tray; owned by the menu bar otherwise.
    std::unique_ptr<QMenu> m_ownedMenu;
    QPointer<QMenu> m_menu;
    QPointer<QMenu> m_windowMenu;
    QPointer<QMainWindow> m_mainWindow;
    bool m_quitOnLastWindowClosedBefore = true;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QColor m_iconColor;
    QAction *m_audioAction = nullptr;
    QAction *m_meetingAction = nullptr;
    QAction *m_loginHintAction = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_browserSetupAction = nullptr;
    QAction *m_quitAction = nullptr;
};
