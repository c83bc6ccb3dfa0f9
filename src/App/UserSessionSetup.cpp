/*
 * Brings the per-user state up and down across the session. setupAuthenticatedUser installs a
 * placeholder user and starts the first project read (and after it the periodic refresh), the app
 * icon preload, the event stream and a profile read; cleanupUserSession and
 * handleOnboardingRestart take these down again. Each asynchronous reply captures a QPointer and
 * the m_session counter, and drops itself if the object is gone or the counter has moved, so both
 * set-up and clean-up bump it. A profile read ends in onProfileArrived, which queues the
 * onboarding decision for the next event-loop turn, or in onProfileUnavailable, which tells a
 * missing profile from a failed read through m_missingProfileReports and retries only the latter
 * on a single-shot timer. The published flags change only through setters that emit on a real
 * change.
 */
#include "App/UserSessionSetup.h"

#include "App/MachineCommandRelay.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "API/Backend/ProjectRoutes.h"
#include "API/Backend/ResultOf.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "AppState/ContentViewTab.h"
#include "Recording/MeetingDetector.h"
#include "Features/Onboarding/OnboardingCoordinator.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/User.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QMetaType>
#include <QPointer>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

QString flagText(const std::optional<bool> &flag)
{
    // An empty optional logs as "false", so the log cannot tell an unset permission from a denied
    // one.
    return flag.value_or(false) ? u"true"_s : u"false"_s;
}

// The user the session names, until the profile arrives: no recording
// permissions, nothing else known.
User placeholderUser(const AuthUser &sessionUser)
{
    return User(std::nullopt, sessionUser.id(), sessionUser.email(), std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false);
}

QString displayName(const User &profile)
{
    const std::optional<QString> &name = profile.name();
    // A missing or empty name both fall back to defaultUserName.
    return name && !name->isEmpty() ? *name : UserSessionSetup::defaultUserName;
}

// True only for a stored Bool that is true; settings read back from disk
// hold it as the text "true".
bool storedTrue(const QVariant &stored)
{
    // Any other stored type, such as an int 1, counts as not true.
    if (stored.metaType() == QMetaType::fromType<bool>())
        return stored.toBool();
    return stored.metaType() == QMetaType::fromType<QString>() && stored.toString() == u"true"_s;
}

} // namespace

// Uses the default Timing: a 60 s project refresh, a first profile retry after 5 s and later ones
// every 60 s.
UserSessionSetup::UserSessionSetup(Services services, QObject *parent)
    : UserSessionSetup(services, Timing{}, parent)
{
}

UserSessionSetup::UserSessionSetup(Services services, Timing timing, QObject *parent)
    : QObject(parent)
    , m_appState(services.appState)
    , m_account(services.account)
    , m_activityTracking(services.activityTracking)
    , m_meetingDetector(services.meetingDetector)
    , m_timing(timing)
{
    // The name shown follows the store's user: a profile saved in settings
    // shows at once, not at the next sign-in.
    connect(&m_appState, &AppState::currentUserChanged, this, [this] {
        const std::optional<User> &user = m_appState.currentUser();
        // Only a non-empty name replaces the shown one; clearing the user leaves the name, which
        // cleanupUserSession resets itself.
        if (user && user->name() && !user->name()->isEmpty())
            setUserName(*user->name());
    });
    // The interval is set once here; startPeriodicProjectFetching only starts the timer.
    m_projectFetchTimer.setInterval(m_timing.projectRefreshInterval);
    connect(&m_projectFetchTimer, &QTimer::timeout, this, [this] {
        KLOG_INFO(Network, u"Fetching projects (periodic update)"_s);
        loadUserProjects();
    });

    m_profileRetryTimer.setSingleShot(true);
    // The retry repeats m_retryRequest, set by scheduleProfileRetry, so it reacts as the failed
    // read would have.
    connect(&m_profileRetryTimer, &QTimer::timeout, this, [this] { fetchProfile(m_retryRequest); });

    // The stream runs while someone is signed in; the commands it sends run here.
    new MachineCommandRelay(m_appState, {}, this);

    // The service reports a missing profile just before the read completes
    // without one; the count tells that read apart from a failed one.
    connect(&m_account, &SupabaseService::onboardingRestartRequested, this, [this] {
        // The count goes up before the duplicate guard in handleOnboardingRestart, so every report
        // is counted even when the restart is already in effect.
        ++m_missingProfileReports;
        handleOnboardingRestart();
    });
    // This path leaves m_missingProfileReports unchanged.
    NotificationCenter::defaultCenter().addObserver(NotificationNames::onboardingRestartRequested, this,
                                                    [this](const NotificationCenter::Notification &) {
                                                        handleOnboardingRestart();
                                                    });
}

UserSessionSetup::~UserSessionSetup() = default;

void UserSessionSetup::setupAuthenticatedUser()
{
    const std::optional<AuthUser> sessionUser = m_account.currentUser();
    if (!sessionUser)
        return;

    // Bumping the session makes every reply still pending from an earlier session drop itself; the
    // resets clear the retry state an earlier session left behind.
    ++m_session;
    m_restartInEffect = false;
    m_profileRetryTimer.stop();
    m_profileRetries = 0;
    m_profileReadInFlight = false;
    setProfileLoadFailed(false);

    m_appState.setCurrentUser(placeholderUser(*sessionUser));
    setHasLoadedUserPermissions(false);

    // The refresh starts once the first read is under way.
    QPointer<UserSessionSetup> self(this);
    const quint64 session = m_session;
    // An immediately invoked coroutine: `self` and `session` are parameters, not captures, so they
    // live in the coroutine frame after the lambda object is destroyed. The refresh starts only
    // if, once the first read ends, the object still exists, the session is unchanged and no
    // restart happened.
    [](QPointer<UserSessionSetup> self, quint64 session) -> QCoro::Task<> {
        QCoro::Task<> first = self->fetchProjects();
        co_await std::move(first);
        if (self && self->m_session == session && !self->m_restartInEffect)
            self->startPeriodicProjectFetching();
    }(self, session);

    AppState *appState = &m_appState;
    // The callback keeps AppState by raw pointer but preloads only while this object still exists.
    m_appState.ensureAvailableAppsLoaded(false, [appState, self](const QList<AppItem> &apps) {
        if (self)
            appState->preloadAppIcons(apps);
    });

    if (m_account.isAuthenticated())
        m_appState.startSSEConnection(BackendRoutes::baseURL());

    // The profile read comes last, after the placeholder is set, so onProfileArrived replaces it.
    fetchProfile(ProfileRequest::setup);
}

void UserSessionSetup::checkOnboardingStatus()
{
    m_profileRetryTimer.stop();
    // With the count back at zero, a failure of this read is retried after the short first delay.
    m_profileRetries = 0;
    fetchProfile(ProfileRequest::onboardingCheck);
}

void UserSessionSetup::retryProfileNow()
{
    if (!m_account.isAuthenticated())
        return;
    setProfileLoadFailed(false);
    // A read under way will set the failure again if it fails, so no second read is started beside
    // it.
    if (m_profileReadInFlight)
        return;
    m_profileRetryTimer.stop();
    fetchProfile(m_retryRequest);
}

void UserSessionSetup::fetchProfile(ProfileRequest request)
{
    QPointer<UserSessionSetup> self(this);
    const quint64 session = m_session;
    // Snapshot of the report count: if it is 2 here and the service reports a missing profile
    // during the read, it becomes 3, and a reply without a profile is treated as missing, not
    // failed.
    const quint64 reportsBefore = m_missingProfileReports;
    m_profileReadInFlight = true;
    m_account.fetchUser([self, session, reportsBefore, request](const std::optional<User> &profile) {
        // A stale reply leaves m_profileReadInFlight as the new session set it.
        if (!self || self->m_session != session)
            return;
        self->m_profileReadInFlight = false;
        if (profile)
            self->onProfileArrived(request, *profile);
        else
            self->onProfileUnavailable(request, self->m_missingProfileReports != reportsBefore);
    });
}

void UserSessionSetup::onProfileArrived(ProfileRequest request, const User &profile)
{
    m_profileRetries = 0;
    setProfileLoadFailed(false);
    m_appState.setCurrentUser(profile);
    // Only the set-up read hands over permissions and the user id; an onboarding check just
    // refreshes the user, the name and the decision.
    if (request == ProfileRequest::setup) {
        setHasLoadedUserPermissions(true);
        m_activityTracking.updateUserPermissions(profile);
        checkAndStartActivityTracking();
        m_meetingDetector.setCurrentUserId(profile.userId());
    }
    setUserName(displayName(profile));
    queueOnboardingDecision(profile);
}

void UserSessionSetup::onProfileUnavailable(ProfileRequest request, bool profileMissing)
{
    if (profileMissing) {
        // The restart has already shown the onboarding flow; a missing
        // profile is a reason for onboarding whoever asked.
        QPointer<UserSessionSetup> self(this);
        const quint64 session = m_session;
        // Deferred like queueOnboardingDecision; no retry is scheduled, since the profile does not
        // exist to be read.
        QTimer::singleShot(0, this, [self, session] {
            if (!self || self->m_session != session)
                return;
            self->setNeedsOnboarding(true);
            self->setIsCheckingOnboarding(false);
        });
        return;
    }
    // No reply is no verdict on the profile: keep what is shown, and the
    // stored onboarding flag, and ask again. Only a user still waiting on
    // the loading screen is told.
    if (m_isCheckingOnboarding)
        setProfileLoadFailed(true);
    scheduleProfileRetry(request);
}

void UserSessionSetup::scheduleProfileRetry(ProfileRequest request)
{
    // First failure: count 0, so the 5 s delay is used and the count becomes 1; each later failure
    // waits 60 s. Arrival, set-up and checkOnboardingStatus reset the count.
    const std::chrono::milliseconds delay =
        m_profileRetries == 0 ? m_timing.profileRetryDelay : m_timing.profileRetryInterval;
    ++m_profileRetries;
    m_retryRequest = request;
    KLOG_WARNING(Auth, u"Profile could not be loaded; retrying in %1 s"_s.arg(double(delay.count()) / 1000.0));
    m_profileRetryTimer.start(delay);
}

void UserSessionSetup::queueOnboardingDecision(const std::optional<User> &user)
{
    QPointer<UserSessionSetup> self(this);
    const quint64 session = m_session;
    QTimer::singleShot(0, this, [self, session, user] {
        if (self && self->m_session == session)
            self->determineOnboardingNeed(user);
    });
}

void UserSessionSetup::determineOnboardingNeed(const std::optional<User> &user)
{
    const OnboardingDecision decision = OnboardingCoordinator::determineFlow(user);
    setNeedsOnboarding(decision.needsProfile);
    setIsCheckingOnboarding(false);

    QSettings settings;
    const QVariant stored = settings.value(hasCompletedOnboardingKey);
    if (decision.needsProfile) {
        // toBool also turns the text "true" from disk into true, so a stored true of either type
        // is cleared. Each branch writes only when the stored value disagrees, e.g. a missing key
        // with no onboarding needed is written as true.
        if (stored.toBool()) {
            settings.setValue(hasCompletedOnboardingKey, false);
            KLOG_INFO(Auth, u"Cleared hasCompletedOnboarding flag pending onboarding steps"_s);
        }
    } else if (!storedTrue(stored)) {
        settings.setValue(hasCompletedOnboardingKey, true);
        KLOG_INFO(Auth, u"Restored hasCompletedOnboarding flag from profile state"_s);
    }
}

void UserSessionSetup::handleOnboardingRestart()
{
    // The service's report and the notification may both announce one restart.
    if (m_restartInEffect)
        return;
    m_restartInEffect = true;
    setProfileLoadFailed(false);
    KLOG_WARNING(UI, u"Restarting onboarding flow after missing profile detected"_s);
    m_appState.stopSSEConnection();
    m_appState.setCurrentUser(std::nullopt);
    stopProjectRefresh();
    m_profileRetryTimer.stop();
    setNeedsOnboarding(true);
    setIsCheckingOnboarding(false);
}

void UserSessionSetup::handleOnboardingCompleted()
{
    // After a restart the stream and refresh are down and the user cleared, so the whole set-up
    // runs with a new session; otherwise only the profile and projects are read again.
    if (m_restartInEffect) {
        setupAuthenticatedUser();
    } else {
        checkOnboardingStatus();
        loadUserProjects();
    }
    KLOG_INFO(Auth, u"Onboarding completed - checking and starting activity tracking"_s);
    // Right after set-up the permissions are marked not loaded, so this call logs and returns; the
    // profile's arrival calls it again.
    checkAndStartActivityTracking();
}

void UserSessionSetup::cleanupUserSession()
{
    // Invalidates pending replies the same way set-up does.
    ++m_session;
    m_restartInEffect = false;
    m_profileRetryTimer.stop();
    m_profileRetries = 0;
    m_profileReadInFlight = false;
    setProfileLoadFailed(false);
    m_appState.stopSSEConnection();
    m_appState.setCurrentUser(std::nullopt);
    setUserName(defaultUserName);
    setNeedsOnboarding(false);
    setIsCheckingOnboarding(true);
    // The next sign-in starts where a fresh start does, not on the tab
    // (or the project) the last user left open, and counts no task of the
    // last user's.
    m_appState.clearAccountTasks();
    m_appState.setSelectedTab(ContentViewTab::projects);
    setHasLoadedUserPermissions(false);
    stopProjectRefresh();
}

void UserSessionSetup::checkAndStartActivityTracking()
{
    // Keeps the placeholder's empty permissions from reaching activity tracking before the set-up
    // profile arrives.
    if (!m_hasLoadedUserPermissions) {
        KLOG_INFO(UI, u"⏳ Skipping activity tracking check – user permissions not loaded yet"_s);
        return;
    }
    KLOG_CRITICAL(UI, u"🚨🚨🚨 checkAndStartActivityTracking CALLED 🚨🚨🚨"_s);
    KLOG_INFO(UI, u"🔄 checkAndStartActivityTracking called"_s);

    if (const std::optional<User> &user = m_appState.currentUser()) {
        KLOG_INFO(UI, u"✅ Using cached user - allowScreen: "_s + flagText(user->allowScreenRecording())
                          + u", allowAudio: "_s + flagText(user->allowAudioRecording()));
        m_activityTracking.updateUserPermissions(*user);
        return;
    }

    // Reached only when permissions are marked loaded but the store holds no user.
    KLOG_INFO(UI, u"⚠️ No cached user, fetching from backend"_s);
    QPointer<UserSessionSetup> self(this);
    const quint64 session = m_session;
    m_account.fetchUser([self, session](const std::optional<User> &profile) {
        if (!self || self->m_session != session)
            return;
        if (!profile) {
            KLOG_WARNING(UI, u"Could not fetch user for activity tracking permissions"_s);
            return;
        }
        KLOG_INFO(UI, u"✅ User fetched - allowScreen: "_s + flagText(profile->allowScreenRecording())
                          + u", allowAudio: "_s + flagText(profile->allowAudioRecording()));
        self->m_activityTracking.updateUserPermissions(*profile);
    });
}

void UserSessionSetup::loadUserProjects()
{
    // The task is not awaited; its result lands through the session checks in fetchProjects.
    fetchProjects();
}

QCoro::Task<> UserSessionSetup::fetchProjects()
{
    QPointer<UserSessionSetup> self(this);
    const quint64 session = m_session;

    const RequestPolicy policy =
        RequestPolicy::oneAttempt().withTimeout(projectRequestTimeoutSeconds * 1000).signedIn(&m_account);
    QCoro::Task<BackendResult<QList<Project>>> fetching = resultOf(ProjectRoutes::fetchProjects(policy));
    const BackendResult<QList<Project>> outcome = co_await std::move(fetching);
    // The object may have been destroyed during the await, so `self` is checked before any member
    // is touched.
    if (!self)
        co_return;
    if (!outcome.isSuccess()) {
        // Signed out meanwhile: there is nothing to load.
        const BackendError *error = outcome.errorAs<BackendError>();
        if (!error || error->kind() != BackendError::Kind::NotSignedIn)
            KLOG_ERROR(Network, u"Failed to load projects: "_s + outcome.errorDescription());
        co_return;
    }
    const QList<Project> &projects = outcome.value();
    // A list read for a session that has since ended is not this user's any more.
    if (!self || self->m_session != session)
        co_return;
    // Replaces AppState's list as a whole.
    self->m_appState.setProjects(projects);
    KLOG_INFO(Network, u"Loaded %1 projects"_s.arg(projects.size()));
}

void UserSessionSetup::startPeriodicProjectFetching()
{
    m_projectFetchTimer.start();
}

void UserSessionSetup::stopProjectRefresh()
{
    m_projectFetchTimer.stop();
}

void UserSessionSetup::setUserName(const QString &name)
{
    // Setters emit only on a real change, so clean-up's repeated resets send no redundant signals.
    if (m_userName == name)
        return;
    m_userName = name;
    emit userNameChanged();
}

void UserSessionSetup::setNeedsOnboarding(bool value)
{
    if (m_needsOnboarding == value)
        return;
    m_needsOnboarding = value;
    emit needsOnboardingChanged();
}

void UserSessionSetup::setIsCheckingOnboarding(bool value)
{
    if (m_isCheckingOnboarding == value)
        return;
    m_isCheckingOnboarding = value;
    emit isCheckingOnboardingChanged();
}

void UserSessionSetup::setHasLoadedUserPermissions(bool value)
{
    if (m_hasLoadedUserPermissions == value)
        return;
    m_hasLoadedUserPermissions = value;
    emit hasLoadedUserPermissionsChanged();
}

void UserSessionSetup::setProfileLoadFailed(bool value)
{
    if (m_profileLoadFailed == value)
        return;
    m_profileLoadFailed = value;
    emit profileLoadFailedChanged();
}
