#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class ActivityTrackingCoordinator;
class AppState;
class MeetingDetector;
class SupabaseService;
class User;

// Brings the per-user state up when someone is signed in and takes it down
// again: the placeholder user, the project list and its refresh, the app
// list and icons, the event stream and the relay of the machine commands
// it sends (`MachineCommandRelay`), the profile with its recording
// permissions, and the decision between onboarding and the main interface.
// The root view shows what the published flags say. Main thread only.
class UserSessionSetup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged)
    Q_PROPERTY(bool needsOnboarding READ needsOnboarding NOTIFY needsOnboardingChanged)
    Q_PROPERTY(bool isCheckingOnboarding READ isCheckingOnboarding NOTIFY isCheckingOnboardingChanged)
    Q_PROPERTY(bool hasLoadedUserPermissions READ hasLoadedUserPermissions NOTIFY hasLoadedUserPermissionsChanged)
    Q_PROPERTY(bool profileLoadFailed READ profileLoadFailed NOTIFY profileLoadFailedChanged)

public:
    struct Services
    {
        AppState &appState;
        SupabaseService &account;
        ActivityTrackingCoordinator &activityTracking;
        MeetingDetector &meetingDetector;
    };

    // Intervals, shortened by tests.
    struct Timing
    {
        std::chrono::milliseconds projectRefreshInterval{std::chrono::seconds(60)};
        // After a profile read that failed for want of a reply: the first
        // retry comes soon, later ones at the refresh cadence.
        std::chrono::milliseconds profileRetryDelay{std::chrono::seconds(5)};
        std::chrono::milliseconds profileRetryInterval{std::chrono::seconds(60)};
    };

    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString defaultUserName = QStringLiteral("Profile");
    static constexpr int projectRequestTimeoutSeconds = 60;

    explicit UserSessionSetup(Services services, QObject *parent = nullptr);
    UserSessionSetup(Services services, Timing timing, QObject *parent = nullptr);
    ~UserSessionSetup() override;

    QString userName() const { return m_userName; }
    bool needsOnboarding() const { return m_needsOnboarding; }
    bool isCheckingOnboarding() const { return m_isCheckingOnboarding; }
    bool hasLoadedUserPermissions() const { return m_hasLoadedUserPermissions; }
    // The profile the loading screen waits for could not be read; the
    // retries go on in the background until it arrives.
    bool profileLoadFailed() const { return m_profileLoadFailed; }

    // Per-user set-up after sign-in; nothing without a session user.
    void setupAuthenticatedUser();
    // Reads the profile again and decides anew (after onboarding).
    void checkOnboardingStatus();
    // The user's "Try Again" after a failed read: asks at once, unless a
    // read is already under way, and clears the failure until it ends.
    void retryProfileNow();
    // Sets the onboarding flags from `user` and repairs the stored
    // "hasCompletedOnboarding" to match.
    void determineOnboardingNeed(const std::optional<User> &user);
    // The backend has no profile for the user: back to onboarding, with the
    // per-user services stopped.
    void handleOnboardingRestart();
    // Onboarding finished. After a restart the whole set-up runs again,
    // since the restart stopped the event stream and the project refresh.
    void handleOnboardingCompleted();
    // Per-user clean-up at sign-out; the next user starts on the default tab.
    void cleanupUserSession();
    // Hands the user's recording permissions to activity tracking, once the
    // profile has arrived.
    void checkAndStartActivityTracking();

    // Starts one read of the project list.
    void loadUserProjects();
    // One read of the project list, replacing AppState's on success.
    QCoro::Task<> fetchProjects();
    // (Re)starts the periodic project refresh.
    void startPeriodicProjectFetching();
    bool isProjectRefreshRunning() const { return m_projectFetchTimer.isActive(); }
    bool isProfileRetryPending() const { return m_profileRetryTimer.isActive(); }

Q_SIGNALS:
    void userNameChanged();
    void needsOnboardingChanged();
    void isCheckingOnboardingChanged();
    void hasLoadedUserPermissionsChanged();
    void profileLoadFailedChanged();

private:
    // Which operation asked for the profile; each reacts in its own way.
    enum class ProfileRequest { setup, onboardingCheck };

    void fetchProfile(ProfileRequest request);
    void onProfileArrived(ProfileRequest request, const User &profile);
    void onProfileUnavailable(ProfileRequest request, bool profileMissing);
    void scheduleProfileRetry(ProfileRequest request);
    void queueOnboardingDecision(const std::optional<User> &user);
    void stopProjectRefresh();

    void setUserName(const QString &name);
    void setNeedsOnboarding(bool value);
    void setIsCheckingOnboarding(bool value);
    void setHasLoadedUserPermissions(bool value);
    void setProfileLoadFailed(bool value);

    AppState &m_appState;
    SupabaseService &m_account;
    ActivityTrackingCoordinator &m_activityTracking;
    MeetingDetector &m_meetingDetector;
    const Timing m_timing;

    QString m_userName = defaultUserName;
    bool m_needsOnboarding = false;
    bool m_isCheckingOnboarding = true;
    bool m_hasLoadedUserPermissions = false;
    bool m_profileLoadFailed = false;
    bool m_profileReadInFlight = false;

    QTimer m_projectFetchTimer;
    QTimer m_profileRetryTimer;
    ProfileRequest m_retryRequest = ProfileRequest::setup;
    int m_profileRetries = 0;

    // Changes at every set-up and clean-up, so that replies of an earlier
    // session are dropped.
    quint64 m_session = 0;
    // Counts the service's reports of a missing profile; a read that ends
    // without a profile after a new report ended in a 404.
    quint64 m_missingProfileReports = 0;
    // The restart took the per-user services down; completing onboarding
    // must bring them up again.
    bool m_restartInEffect = false;
};
