#pragma once

#include <QObject>

#include <functional>
#include <utility>

class User;

// Whether the program may record at all: the build's switches
// (USE_SCREEN_CAPTURE_MODULE, USE_AUDIO_RECORDING_MODULE, on only when
// exactly "true") and the user's own consent from their profile, combined
// into canRecordScreen and canRecordAudio, which the trackers follow.
// Whether the desktop lets the program do it is PermissionCenter's question.
class PermissionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canRecordScreen READ canRecordScreen NOTIFY canRecordScreenChanged)
    Q_PROPERTY(bool canRecordAudio READ canRecordAudio NOTIFY canRecordAudioChanged)

public:
    // Told the user's two flags after each profile update, from the event
    // loop; the shell mirrors them into the store this way.
    using UserFlagsSync = std::function<void(bool screenRecording, bool continuousRecording)>;

    // Reads both switches once; they never change afterwards.
    explicit PermissionManager(UserFlagsSync syncUserFlags = {}, QObject *parent = nullptr);

    bool canRecordScreen() const noexcept { return m_canRecordScreen; }
    bool canRecordAudio() const noexcept { return m_canRecordAudio; }

    bool envScreenEnabled() const noexcept { return m_envScreenEnabled; }
    bool envAudioEnabled() const noexcept { return m_envAudioEnabled; }
    bool userScreenPermission() const noexcept { return m_userScreenPermission; }
    bool userAudioPermission() const noexcept { return m_userAudioPermission; }
    // (screen, audio) as the user allows them.
    std::pair<bool, bool> currentUserPermissions() const { return {m_userScreenPermission, m_userAudioPermission}; }

    // Takes the profile's two flags (absent counts as no) and hands them to
    // the sync as well.
    void updateUserPermissions(const User &user);
    // Sets both user flags; quietly, and without the sync.
    void updatePermissions(bool screenRecording, bool audioRecording);
    void setUserScreenPermission(bool allowed) { updatePermissions(allowed, m_userAudioPermission); }
    void setUserAudioPermission(bool allowed) { updatePermissions(m_userScreenPermission, allowed); }

    // Exactly "true" switches a module on.
    static bool switchIsOn(const QString &value) { return value == QLatin1String("true"); }

Q_SIGNALS:
    void canRecordScreenChanged(bool canRecordScreen);
    void canRecordAudioChanged(bool canRecordAudio);

private:
    void updatePermissionStates();

    const UserFlagsSync m_syncUserFlags;
    bool m_canRecordScreen = false;
    bool m_canRecordAudio = false;
    const bool m_envScreenEnabled;
    const bool m_envAudioEnabled;
    bool m_userScreenPermission = false;
    bool m_userAudioPermission = false;
};
