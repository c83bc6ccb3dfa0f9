/*
 * Drives the audio-recording switch. loadPermissions reads the stored consent into isOn behind the
 * loading flag. userToggled starts a detached coroutine that first has the coordinator align the
 * recorder, then writes the consent, and moves the switch back when either step fails. The
 * coroutine reaches the switch only through a QPointer, so each step touches it only while it
 * lives; the service and coordinator references must outlive the steps. A change of
 * isContinuousRecording in the app state is copied into isOn without writing anything.
 */
#include "Features/Settings/Models/AudioRecordingPermissionSwitch.h"

#include "ActivityTracking/Permissions/ContinuousRecordingSwitch.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"

#include <QFuture>
#include <QJsonObject>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What a refused write is logged as in each place.
QString refusedWriteLine(AudioRecordingPermissionSwitch::Place place)
{
    // Example: a refused write from the settings panel logs the line that mentions reverting; from
    // the popup it logs the shorter line.
    return place == AudioRecordingPermissionSwitch::Place::settingsPanel
               ? u"Failed to update audio recording permission in DB, reverting state"_s
               : u"Failed to update audio recording permission"_s;
}

} // namespace

AudioRecordingPermissionSwitch::AudioRecordingPermissionSwitch(SupabaseService &service,
                                                               ContinuousRecordingSwitch &coordinator,
                                                               AppState &appState, Place place, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_coordinator(coordinator)
    , m_appState(appState)
    , m_place(place)
{
    // Follows recorder changes from anywhere. When a flip already set isOn, the same value coming
    // back from the store emits nothing, because setOn compares first.
    connect(&m_appState, &AppState::isContinuousRecordingChanged, this,
            [this] { setOn(m_appState.isContinuousRecording()); });
}

void AudioRecordingPermissionSwitch::loadPermissions()
{
    // The flag starts true, so the first call emits nothing; on later reloads it brings the
    // spinner back.
    setLoading(true);
    // The fetch answers later, and the guard drops the answer when the switch was deleted
    // meanwhile.
    const QPointer<AudioRecordingPermissionSwitch> self(this);
    m_service.fetchUser([self](const std::optional<User> &user) {
        if (!self)
            return;
        // Without a profile the switch keeps its value, but loading still ends. An unset consent
        // counts as off.
        if (user)
            self->setOn(user->allowAudioRecording().value_or(false));
        self->setLoading(false);
    });
}

void AudioRecordingPermissionSwitch::userToggled(bool enabled)
{
    // A flip is refused while another runs or before the stored value is known, so two flips never
    // overlap.
    if (m_isBusy || m_isLoading)
        return;
    KLOG_INFO(Permission, u"Audio recording permission changed to: "_s + (enabled ? u"true"_s : u"false"_s));
    setBusy(true);
    // Shown at once, before either step answers; runFlip moves it back on failure.
    setOn(enabled);
    // Not awaited: the steps run to their end even when the switch is gone.
    runFlip(this, m_service, m_coordinator, m_place, enabled);
}

QCoro::Task<> AudioRecordingPermissionSwitch::runFlip(QPointer<AudioRecordingPermissionSwitch> self,
                                                      SupabaseService &service,
                                                      ContinuousRecordingSwitch &coordinator, Place place,
                                                      bool enabled)
{
    // Step one: the recorder must match the new value before the consent is stored.
    QCoro::Task<bool> aligning = coordinator.setAudioRecordingEnabled(enabled);
    const bool aligned = co_await std::move(aligning);
    if (!aligned) {
        // The coordinator has stopped the recorder and cleared the store's flag.
        KLOG_ERROR(Permission, u"Failed to align local audio recording state \u2013 reverting toggle"_s);
        // Every touch of the switch is guarded, because the coroutine keeps running when the
        // switch is deleted mid-flip.
        if (self) {
            self->setOn(!enabled);
            self->setBusy(false);
        }
        co_return;
    }

    // Step two runs only after alignment succeeded.
    QCoro::Task<bool> storing = storeConsent(service, enabled);
    const bool stored = co_await std::move(storing);
    if (stored) {
        KLOG_INFO(Permission, u"Audio recording permission updated in DB"_s);
        if (self)
            self->setBusy(false);
        co_return;
    }
    // On a refused write the switch goes back first, then the recorder is aligned back to the old
    // value. Busy ends only after that, and its result is not looked at.
    KLOG_ERROR(Permission, refusedWriteLine(place));
    if (self)
        self->setOn(!enabled);
    QCoro::Task<bool> aligningBack = coordinator.setAudioRecordingEnabled(!enabled);
    co_await std::move(aligningBack);
    if (self)
        self->setBusy(false);
}

QCoro::Task<bool> AudioRecordingPermissionSwitch::storeConsent(SupabaseService &service, bool enabled)
{
    // The account service answers through a completion; carry it into this coroutine.
    auto outcome = std::make_shared<QPromise<bool>>();
    // The shared pointer keeps the promise alive until the completion runs. Example: a success of
    // true resolves the future with true, and the co_await below resumes with it.
    QFuture<bool> stored = outcome->future();
    outcome->start();
    service.updateUserPermissions(QJsonObject{{u"allow_audio_recording"_s, enabled}}, [outcome](bool success) {
        outcome->addResult(success);
        outcome->finish();
    });
    co_return co_await std::move(stored);
}

void AudioRecordingPermissionSwitch::setOn(bool on)
{
    // Equal values return early, so listeners see a signal only on a real change; the two setters
    // below follow the same rule.
    if (on == m_isOn)
        return;
    m_isOn = on;
    Q_EMIT isOnChanged();
}

void AudioRecordingPermissionSwitch::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AudioRecordingPermissionSwitch::setBusy(bool busy)
{
    if (busy == m_isBusy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged();
}
