#pragma once

#include <QWidget>

#include <functional>

class ContinuousRecordingSwitch;
class AppState;
class AudioRecordingPermissionSwitch;
class ToggleSwitch;
class QStackedWidget;
class SupabaseService;

// The settings window's permission panel: the audio-recording switch under
// a "Permissions" header with a "Done" button. It reads the stored consent
// each time it is shown (a spinner until then); a click on the switch runs
// the switch's flip, and the switch is disabled while that runs.
class ActivityTrackingSettingsView : public QWidget
{
    Q_OBJECT

public:
    ActivityTrackingSettingsView(ContinuousRecordingSwitch &coordinator, SupabaseService &service,
                                 AppState &appState, std::function<void()> onDismiss, QWidget *parent = nullptr);

    AudioRecordingPermissionSwitch &permissionSwitch() const { return *m_switch; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildLoadingPage();
    QWidget *buildSwitchPage();
    void followSwitch();

    const std::function<void()> m_onDismiss;
    AudioRecordingPermissionSwitch *m_switch;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_switchPage = nullptr;
    ToggleSwitch *m_toggle = nullptr;
};
