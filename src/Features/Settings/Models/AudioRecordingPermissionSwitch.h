#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class ContinuousRecordingSwitch;
class AppState;
class SupabaseService;

// The audio-recording switch of the settings screens: whether the program
// may record the microphone continuously. A flip of the user's aligns the
// machine first (the coordinator starts or stops the continuous recorder),
// then stores the consent; when either step fails the switch moves back,
// and after a refused write the machine is aligned back too.
//
// Only the user's own flip writes the consent. When the recorder starts or
// stops for another reason (a meeting, the menu bar), the store's
// isContinuousRecording changes and the switch only follows it. While a
// flip's steps run the switch is busy, and the views disable it. The steps
// run to their end even when the switch is gone. Used on the main thread.
class AudioRecordingPermissionSwitch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    // Where the switch is shown; the two places word a refused write apart.
    enum class Place { settingsPanel, popup };

    AudioRecordingPermissionSwitch(SupabaseService &service, ContinuousRecordingSwitch &coordinator,
                                   AppState &appState, Place place, QObject *parent = nullptr);

    bool isOn() const noexcept { return m_isOn; }
    // The stored consent has not been read yet; the views show a spinner.
    bool isLoading() const noexcept { return m_isLoading; }
    // A flip's steps are running.
    bool isBusy() const noexcept { return m_isBusy; }

    // Reads the stored consent from the profile; without a profile the
    // switch keeps its value. Never writes anything.
    void loadPermissions();
    // The user flipped the switch to `enabled`. Ignored while busy.
    void userToggled(bool enabled);

Q_SIGNALS:
    void isOnChanged();
    void isLoadingChanged();
    void isBusyChanged();

private:
    void setOn(bool on);
    void setLoading(bool loading);
    void setBusy(bool busy);
    static QCoro::Task<> runFlip(QPointer<AudioRecordingPermissionSwitch> self, SupabaseService &service,
                                 ContinuousRecordingSwitch &coordinator, Place place, bool enabled);
    static QCoro::Task<bool> storeConsent(SupabaseService &service, bool enabled);

    SupabaseService &m_service;
    ContinuousRecordingSwitch &m_coordinator;
    AppState &m_appState;
    const Place m_place;
    bool m_isOn = false;
    bool m_isLoading = true;
    bool m_isBusy = false;
};
