#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AccessibilityService;
class WindowCapture;

// The one record of what the desktop lets the program do: read the screen,
// record the microphone, read other apps' accessibility trees. The screen
// recorder, the screen activity tracker and the meeting recorders ask it;
// it never polls, so a status holds until the next check.
//
// On Linux nothing prompts: the screen counts as allowed when the display
// can be read, the microphone when the sound server has an input, and
// accessibility when the accessibility bus answers with toolkits told to
// expose their trees. The microphone and accessibility answers come back
// asynchronously; until then the last answer holds.
class PermissionCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status screenStatus READ screenStatus NOTIFY screenStatusChanged)
    Q_PROPERTY(Status microphoneStatus READ microphoneStatus NOTIFY microphoneStatusChanged)
    Q_PROPERTY(Status accessibilityStatus READ accessibilityStatus NOTIFY accessibilityStatusChanged)

public:
    // Only `authorized` counts as permission.
    enum class Status { notDetermined, authorized, denied, restricted, needsRelaunch };
    Q_ENUM(Status)

    enum class Kind { screenRecording, microphone, accessibility };
    Q_ENUM(Kind)

    // What the checks ask. Any of them may be missing: a missing capture
    // cannot read the display, a missing accessibility service is not
    // trusted, a missing input finder finds no microphone.
    struct Facilities
    {
        std::shared_ptr<WindowCapture> windowCapture;
        std::shared_ptr<AccessibilityService> accessibility;
        // Whether there is a microphone to record from; may take a while.
        std::function<QCoro::Task<bool>()> findAudioInput;
    };

    // Stored true, it turns missing screen access into a needed relaunch.
    // Read only: nothing here writes it.
    static inline const QString keyScreenEverRequested = QStringLiteral("permission.screen.everRequested");

    // Every status starts `notDetermined`; the screen and accessibility
    // checks run at once. The microphone is first checked when asked about
    // (preflightMicrophone, requestMicrophone, microphoneAllowed): on this
    // desktop that loads the sound server's client.
    explicit PermissionCenter(Facilities facilities, QObject *parent = nullptr);
    ~PermissionCenter() override;

    // The shell's instance; without one, one made on first use from the
    // desktop's own facilities.
    static PermissionCenter &shared();
    // The window capture, accessibility service and input finder of the desktop.
    static Facilities desktopFacilities();

    // What the checks ask; the screen tracker reads through the same ones.
    const Facilities &facilities() const noexcept { return m_facilities; }

    Status screenStatus() const noexcept { return m_screenStatus; }
    Status microphoneStatus() const noexcept { return m_microphoneStatus; }
    Status accessibilityStatus() const noexcept { return m_accessibilityStatus; }

    // Runs the three checks; the two asynchronous ones publish when they answer.
    void refreshAllPreflights();
    // The screen check, published and returned.
    Status preflightScreen();
    // Start the microphone or accessibility check and return the last answer.
    Status preflightMicrophone();
    Status preflightAccessibility();

    // There is no consent prompt to show here: checks the screen again, at
    // most once per process after a first miss, and returns its status.
    QCoro::Task<Status> requestScreenInteractiveIfNeeded();

    // Looks for an input to record from and calls `completion` once, from
    // the event loop of this object's thread, with the published status:
    // `authorized` when there is one, `restricted` otherwise.
    void requestMicrophone(std::function<void(Status status)> completion);
    // Whether the microphone may be recorded now. Here no user refuses it:
    // only a missing input withholds it, and an input may have come since
    // the last check, so any answer but `authorized` is checked again.
    QCoro::Task<bool> microphoneAllowed();

    // The desktop has no privacy settings pane to open; says so in the log.
    void openSystemSettings(Kind kind);

    static QString statusName(Status status);

Q_SIGNALS:
    void screenStatusChanged();
    void microphoneStatusChanged();
    void accessibilityStatusChanged();

private:
    Status screenCheck() const;
    QCoro::Task<> checkMicrophone(std::function<void(Status status)> completion);
    QCoro::Task<> checkAccessibility();
    void setScreenStatus(Status status);
    void setMicrophoneStatus(Status status);
    void setAccessibilityStatus(Status status);

    const Facilities m_facilities;
    Status m_screenStatus = Status::notDetermined;
    Status m_microphoneStatus = Status::notDetermined;
    Status m_accessibilityStatus = Status::notDetermined;
    bool m_screenInteractivePromptedThisSession = false;
};
