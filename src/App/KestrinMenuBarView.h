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
class QMenuBar;
class QSystemTrayIcon;

// The program's menu in the desktop's tray: switches for continuous audio
// recording and meeting recording (for a signed-in user past onboarding),
// bringing the main window forward, and quitting. Where the desktop has no
// tray, the same actions form a "Kestrin" menu in the given menu bar.
// Every label follows the published state of the recorders and the store.
class KestrinMenuBarView : public QObject
{
    Q_OBJECT

public:
    KestrinMenuBarView(AppState &appState, ActivityTrackingCoordinator &activityTrackingCoordinator,
                       std::function<void()> showMainWindow, QMenuBar *fallbackMenuBar, QObject *parent = nullptr);
    ~KestrinMenuBarView() override;

    bool usesSystemTray() const { return m_trayIcon != nullptr; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *menu() const { return m_menu; }

    QAction *audioAction() const { return m_audioAction; }
    QAction *meetingAction() const { return m_meetingAction; }
    QAction *loginHintAction() const { return m_loginHintAction; }
    QAction *openAction() const { return m_openAction; }
    QAction *quitAction() const { return m_quitAction; }

    // Signed in and past onboarding.
    bool recordingItemsOffered() const;
    // The continuous recorder runs, or the coordinator's speech tracker does.
    bool isAudioRecordingActive() const;

    // What "Quit" does; by default the application quits.
    void setQuitHandler(std::function<void()> quit);

    // "Meeting - yyyy-MM-dd HH:mm" for a meeting started at `startedAt`.
    static QString meetingTitle(const QDateTime &startedAt);

public slots:
    // Brings every label, icon and availability in line with the current state.
    void refresh();
    void toggleAudioRecording();
    void toggleMeetingRecording();
    void startMeetingMode();
    void openMainWindow();

private:
    void buildActions();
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
    QSystemTrayIcon *m_trayIcon = nullptr;
    QColor m_iconColor;
    QAction *m_audioAction = nullptr;
    QAction *m_meetingAction = nullptr;
    QAction *m_loginHintAction = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_quitAction = nullptr;
};
